// The root folder on Drive, the full listing and the changes feed, against the fake.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "support/sync_pass_world.h"
#include "sync/db/database.h"
#include "sync/plan/content_hashes.h"
#include "sync/pass/full_listing.h"
#include "sync/pass/remote_changes.h"
#include "sync/pass/root_folder.h"

namespace qmrx::testing {
namespace {

using sync::SyncErrorKind;

// Sorted, so that comparisons do not hang on the order in which the database returns its rows.
std::vector<std::string> mirror_ids(PassWorld& w) {
  std::vector<std::string> ids;
  const auto items = w.db().all_remote_items().value();
  for (const auto& item : items) ids.push_back(item.id);
  std::ranges::sort(ids);
  return ids;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::ranges::sort(v);
  return v;
}

// Three of the five folders with this name are candidates. The two marked ones come before the
// unmarked one although that was made first, and between them the earlier creation time decides.
// The trashed one and the one inside another folder do not count, or the warning would say 5.
TEST(RootFolder, OfSeveralCandidatesTheMarkedThenOldestIsAdoptedAndNamedInAWarning) {
  PassWorld w;
  const std::string older = w.fake.add_folder("Quillmarrowex");
  // The value "x" differs from the "1" of the others, yet this folder wins: having the property is
  // what marks a folder, whatever its value.
  const std::string younger = w.fake.add_folder("Quillmarrowex", std::nullopt, {{"qmrxRoot", "x"}});
  const std::string also_marked = w.fake.add_folder("Quillmarrowex", std::nullopt, {{"qmrxRoot", "1"}});
  // Made a few minutes later, as by a device racing through its first sync.
  w.fake.set_created_time(also_marked, "2026-01-01T00:05:00.000Z");
  const std::string trashed = w.fake.add_folder("Quillmarrowex", std::nullopt, {{"qmrxRoot", "1"}});
  w.fake.trash(trashed);
  const std::string nested_parent = w.fake.add_folder("elsewhere");
  w.fake.add_folder("Quillmarrowex", nested_parent, {{"qmrxRoot", "1"}});
  ASSERT_TRUE(w.db().meta_set(sync::meta_key::page_token, "7"));

  auto root = sync::ensure_root_folder(w.session());
  ASSERT_TRUE(root);
  EXPECT_EQ(*root, younger);
  EXPECT_EQ(w.log_lines(),
            std::vector<std::string>{"warn: 3 Quillmarrowex folders found in Drive; using the oldest (" + younger + ")"});
  EXPECT_EQ(w.db().meta_get(sync::meta_key::root_folder_id).value(), younger);
  EXPECT_FALSE(w.db().meta_get(sync::meta_key::page_token).value()) << "a new root folder starts a new feed";
  EXPECT_TRUE(w.db().remote_item(younger).value());
  EXPECT_TRUE(w.fake.requests_to("/drive/v3/files").size() == 1) << "nothing written to the adopted folder";
  (void)older;

  // Stored: trusted without a request.
  w.fake.clear_requests();
  EXPECT_EQ(sync::ensure_root_folder(w.session()).value(), younger);
  EXPECT_TRUE(w.fake.requests().empty());
}

// A folder made in place of a trashed one names it; the named one, back from the trash, is
// never adopted, but folders that name each other (edited by hand) leave one to adopt.
TEST(RootFolder, AFolderNamedAsReplacedIsPassedOverUnlessAllAre) {
  // First round: only the newer folder names the other, so the older one drops out and the newer
  // is adopted in spite of its later time. Second round: both are named, which would leave no
  // candidate, so the usual order applies again and 00:00 wins over 00:05.
  for (const bool each_other : {false, true}) {
    SCOPED_TRACE(each_other ? "naming each other" : "one replaced");
    PassWorld w;
    const std::string old_root = w.fake.add_folder("Quillmarrowex", std::nullopt, {{"qmrxRoot", "1"}});
    const std::string new_root =
        w.fake.add_folder("Quillmarrowex", std::nullopt, {{"qmrxRoot", "1"}, {"qmrxReplaces", old_root}});
    // Minutes apart, as in a quick trial: the time alone would take the older one.
    w.fake.set_created_time(old_root, "2026-01-01T00:00:00.000Z");
    w.fake.set_created_time(new_root, "2026-01-01T00:05:00.000Z");
    if (each_other) w.fake.set_app_property(old_root, "qmrxReplaces", new_root);
    auto root = sync::ensure_root_folder(w.session());
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, each_other ? old_root : new_root);
  }
}

TEST(RootFolder, NoneFoundIsCreatedWithItsMarker) {
  PassWorld w;
  auto root = sync::ensure_root_folder(w.session());
  ASSERT_TRUE(root);
  const auto created = w.fake.requests_to("/drive/v3/files");
  ASSERT_EQ(created.size(), 4u);  // the search, the id, the create, the look for another one
  EXPECT_EQ(created[2].method, "POST");
  EXPECT_EQ(created[3].param("q"), created[0].param("q"));
  // The doubled braces are fmt's escape for single ones; the lone {} takes the id, which was asked
  // for before the create and is sent along in it. "root" is Drive's alias for the top of My
  // Drive, and the check below sees it resolved to the real id.
  EXPECT_EQ(created[2].body, fmt::format(R"({{"appProperties":{{"qmrxRoot":"1"}},"id":"{}",)"
                                         R"("mimeType":"application/vnd.google-apps.folder","name":"Quillmarrowex",)"
                                         R"("parents":["root"]}})",
                                         *root));
  EXPECT_EQ(w.fake.file(*root)->parents, std::vector<std::string>{w.fake.root_id()});
  EXPECT_EQ(w.log_lines(), std::vector<std::string>{"info: creating Quillmarrowex folder in Google Drive"});
}

TEST(RootFolder, AFolderMadeBetweenTheSearchAndTheCreateIsUsedInstead) {
  PassWorld w;
  std::string theirs;
  FailureScript race;
  // The hook runs once the create arrives, so after the search found nothing and before this
  // device's folder exists. That makes theirs the older of the two, and the look that follows the
  // create picks it.
  race.meanwhile = [&] { theirs = w.fake.add_folder("Quillmarrowex", std::nullopt, {{"qmrxRoot", "1"}}); };
  w.fake.fail("POST", "/drive/v3/files", race);
  auto root = sync::ensure_root_folder(w.session());
  ASSERT_TRUE(root) << root.error().text;
  EXPECT_EQ(*root, theirs);
  EXPECT_EQ(w.db().meta_get(sync::meta_key::root_folder_id).value(), theirs);
  EXPECT_TRUE(w.db().remote_item(theirs).value());
  std::string ours;
  for (const auto& f : w.fake.files()) {
    if (f.name == "Quillmarrowex" && f.id != theirs) ours = f.id;
  }
  ASSERT_FALSE(ours.empty()) << "the folder made here stays on Drive";
  EXPECT_FALSE(w.fake.file(ours)->trashed);
  EXPECT_EQ(w.log_lines(), (std::vector<std::string>{
                               "info: creating Quillmarrowex folder in Google Drive",
                               "warn: an older Quillmarrowex folder (" + theirs +
                                   ") is in Google Drive; moving to it from " + ours +
                                   "; local notes are kept and merged into it"}));
}

TEST(RootFolder, ACreateWhoseReplyWasLostMakesNoSecondFolder) {
  PassWorld w;
  FailureScript lost;
  // The folder is made but the answer is lost, so the create has to be tried again. Because the id
  // is part of the request, a repeat names the same folder and cannot add another one.
  lost.drop_reply = true;
  w.fake.fail("POST", "/drive/v3/files", lost);
  auto root = sync::ensure_root_folder(w.session());
  ASSERT_TRUE(root) << root.error().text;
  int folders = 0;
  for (const auto& file : w.fake.files()) folders += file.name == "Quillmarrowex" ? 1 : 0;
  EXPECT_EQ(folders, 1);
  EXPECT_TRUE(w.fake.file(*root));
}

TEST(RootFolder, AFailedCreateStoresNothingAndAMalformedIdIsRefused) {
  PassWorld w;
  FailureScript server;
  server.status = 500;
  // The error surfaces after two failures at most, so the create is not tried a third time.
  w.fake.fail("POST", "/drive/v3/files", server, 2);
  auto failed = sync::ensure_root_folder(w.session());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, SyncErrorKind::Server);
  EXPECT_FALSE(w.db().meta_get(sync::meta_key::root_folder_id).value());

  // Well-formed JSON with an id that reads as a path. Ids are put into request paths and search
  // terms, so one of the wrong shape is refused before it is stored, as DriveOther rather than as
  // a server failure.
  FailureScript bad_id;
  bad_id.reply_body = R"({"id":"../../etc","name":"Quillmarrowex","mimeType":"application/vnd.google-apps.folder"})";
  w.fake.fail("POST", "/drive/v3/files", bad_id);
  auto refused = sync::ensure_root_folder(w.session());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, SyncErrorKind::DriveOther);
  EXPECT_FALSE(w.db().meta_get(sync::meta_key::root_folder_id).value());
}

TEST(FullListing, ListsFortyParentsPerQueryAndEachItemOnce) {
  PassWorld w;
  const std::string root = w.seed_drive({});
  std::vector<std::string> expected{root};
  std::vector<std::string> folders;
  for (int i = 0; i < 41; ++i) {
    folders.push_back(w.fake.add_folder("f" + std::to_string(i), root));
    expected.push_back(folders.back());
  }
  expected.push_back(w.fake.add_file("deep.txt", folders[40], "x"));
  // A folder with a second parent, and a loop back up to the root: listed once each.
  w.fake.add_parent(folders[1], folders[0]);
  // Now the root also turns up as a child of folders[2]; a walk that did not remember the folders
  // it had seen would go round without end.
  w.fake.add_parent(root, folders[2]);
  expected.push_back(w.fake.add_file("doc", root, "", {}, "application/vnd.google-apps.document"));
  const std::string gone = w.fake.add_file("gone.txt", root, "x");
  w.fake.trash(gone);

  auto listed = sync::full_listing(w.session(), root);
  ASSERT_TRUE(listed) << listed.error().text;
  EXPECT_TRUE(*listed);
  EXPECT_EQ(mirror_ids(w), sorted(expected));
  EXPECT_EQ(w.db().remote_item(root).value()->parent_id, w.fake.root_id()) << "the root keeps its own record";
  std::size_t level_two_queries = 0;
  for (const auto& r : w.fake.requests_to("/drive/v3/files")) {
    const auto q = r.param("q").value_or("");
    // The quoted id followed by "in parents" matches the clause that asks for this folder's
    // children. Entering the root a second time through the loop would ask for them twice.
    if (q.find("'" + folders[0] + "' in parents") != std::string::npos) ++level_two_queries;
  }
  EXPECT_EQ(level_two_queries, 1u);
  EXPECT_EQ(w.db().meta_get(sync::meta_key::page_token).value(), w.fake.current_page_token());
}

TEST(FullListing, AGoneRootOrAFailedPageLeavesTheMirrorAsItWas) {
  PassWorld w;
  const std::string root = w.seed_drive({{"a.txt", "x"}, {"b.txt", "y"}, {"d/", ""}, {"d/x.txt", ""}, {"d/y.txt", ""}});
  // Stands for a mirror from an earlier listing. It is not on Drive, so a listing that went
  // through would drop it, and its survival shows that nothing was written.
  sync::RemoteItem old;
  old.id = "old";
  old.name = "old.txt";
  old.mime = "text/plain";
  ASSERT_TRUE(w.db().upsert_remote_item(old));
  w.fake.set_list_page_size(1);

  FailureScript later_page;
  later_page.status = 400;
  // With one item per page, the root's three children take three requests, the last two with a
  // page token, and the two files in d/ take two more, the last with a token. Skipping two matches
  // therefore fails the third, when all but one item has been read.
  later_page.after = 2;  // the second page of the second level
  w.fake.fail("GET", "/drive/v3/files", later_page, 1, "pageToken=");
  auto failed = sync::full_listing(w.session(), root);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, SyncErrorKind::Api);
  EXPECT_EQ(mirror_ids(w), std::vector<std::string>{"old"});
  EXPECT_FALSE(w.db().meta_get(sync::meta_key::page_token).value());

  w.fake.trash(root);
  // Without this the queries of the failed listing would still be in the log and trip the check
  // for q below.
  w.fake.clear_requests();
  EXPECT_EQ(sync::full_listing(w.session(), root).value(), false);
  EXPECT_EQ(mirror_ids(w), std::vector<std::string>{"old"});
  for (const auto& r : w.fake.requests_to("/drive/v3/files")) EXPECT_FALSE(r.param("q")) << "no listing";

  EXPECT_EQ(sync::full_listing(w.session(), "unknownFolderId").value(), false);
}

TEST(FullListing, BrokenRepliesAreErrorsAndWriteNothing) {
  struct Case {
    const char* name;
    std::string path;
    std::string body;
    // Narrows the failure to requests whose query holds this text: "q=" picks the listing of
    // children and spares the lookup of the root by its id.
    std::string query_part = {};
  };
  const std::vector<Case> cases{
      {"start token missing", "/drive/v3/changes/startPageToken", R"({"kind":"drive#startPageToken"})"},
      {"root answered for another id", "/drive/v3/files/", R"({"id":"someOtherId","name":"Quillmarrowex"})"},
      {"a listed item without an id", "/drive/v3/files", R"({"files":[{"name":"a.txt","parents":["x"]}]})", "q="},
      {"a listed item with a path for an id", "/drive/v3/files", R"({"files":[{"id":"../a","name":"a.txt"}]})", "q="},
  };
  for (const auto& c : cases) {
    // A new world for each case: the mirror starts empty and without a page token, so anything
    // found there afterwards was written by the failed listing.
    PassWorld w;
    const std::string root = w.seed_drive({{"a.txt", "x"}});
    FailureScript broken;
    broken.reply_body = c.body;
    w.fake.fail("GET", c.path, broken, 1, c.query_part);
    auto listed = sync::full_listing(w.session(), root);
    ASSERT_FALSE(listed) << c.name;
    EXPECT_EQ(listed.error().kind, SyncErrorKind::DriveOther) << c.name;
    EXPECT_TRUE(mirror_ids(w).empty()) << c.name;
    EXPECT_FALSE(w.db().meta_get(sync::meta_key::page_token).value()) << c.name;
  }
}

// A device whose first pull is done, with its root folder stored and its mirror in step with
// Drive, so that what a test changes afterwards arrives by the feed. The root folder has to be set
// up before the pull. The checks are EXPECT because the ASSERT macros return, which GoogleTest
// does not support in a constructor.
struct FeedWorld : PassWorld {
  FeedWorld() {
    root = seed_drive({{"a.txt", "alpha"}});
    EXPECT_TRUE(sync::ensure_root_folder(session()));
    EXPECT_TRUE(sync::pull_remote_changes(session(), root));
  }
  std::string root;
};

TEST(ChangesFeed, PagesAreAppliedTogetherWithTheNewToken) {
  FeedWorld w;
  // Forces the pull across several pages: four files change, b, c, a and outside, hence the lower
  // bound of four requests at the end.
  w.fake.set_changes_page_size(1);
  const std::string b = w.fake.add_file("b.txt", w.root, "beta");
  const std::string c = w.fake.add_file("c.txt", w.root, "gamma");
  w.fake.trash(c);
  const std::string a = w.fake.find_by_name("a.txt")->id;
  w.fake.remove(a);
  const std::string outside = w.fake.add_file("outside.txt", std::nullopt, "z");

  auto pulled = sync::pull_remote_changes(w.session(), w.root);
  ASSERT_TRUE(pulled) << pulled.error().text;
  EXPECT_EQ(*pulled, w.root);
  const auto removed = w.db().remote_item(a).value();
  ASSERT_TRUE(removed) << "a removed item stays, marked as trashed with what it last held";
  EXPECT_TRUE(removed->trashed);
  // The feed reports a removal without the file's data, so the hash can only have come from the
  // record the mirror already had.
  EXPECT_EQ(removed->md5, sync::content_hashes("alpha").md5);
  EXPECT_TRUE(w.db().remote_item(c).value()->trashed) << "a trashed item stays, marked";
  EXPECT_TRUE(w.db().remote_item(b).value());
  EXPECT_TRUE(w.db().remote_item(outside).value());
  EXPECT_EQ(w.db().meta_get(sync::meta_key::page_token).value(), w.fake.current_page_token());
  EXPECT_GE(w.fake.requests_to("/drive/v3/changes").size(), 4u);
}

TEST(ChangesFeed, AnExpiredTokenOnALaterPageAppliesNothingAndListsAgain) {
  FeedWorld w;
  w.fake.set_changes_page_size(1);
  const std::string b = w.fake.add_file("b.txt", w.root, "beta");
  w.fake.add_file("c.txt", w.root, "gamma");
  FailureScript expired;
  expired.expire_page_token = true;
  // The first page is answered and the second says the token has expired. What the first one
  // brought is not applied; b.txt has to come from the full listing.
  expired.after = 1;
  w.fake.fail("GET", "/drive/v3/changes", expired, 1, "pageToken=");
  auto pulled = sync::pull_remote_changes(w.session(), w.root);
  ASSERT_TRUE(pulled) << pulled.error().text;
  EXPECT_TRUE(w.db().remote_item(b).value()) << "the full listing found it";
  EXPECT_EQ(w.log_lines(), std::vector<std::string>{"warn: change token expired; doing a full listing"});
}

TEST(ChangesFeed, BrokenRepliesAreErrorsAndWriteNothing) {
  struct Case {
    const char* name;
    std::string body;
    SyncErrorKind kind;
    // Pages answered as they are before the broken one.
    int after = 0;
  };
  // The bodies with "newStartPageToken":"99" would end the feed normally but for the bad id, so a
  // pull that stored the token before checking the changes would be caught by the comparison with
  // the old one.
  const std::vector<Case> cases{
      {"not JSON", "{\"changes\": [", SyncErrorKind::DriveOther},
      {"not JSON on a later page", "{\"changes\": [", SyncErrorKind::DriveOther, 1},
      {"no new start token", R"({"changes":[]})", SyncErrorKind::DriveOther},
      {"an id that is no Drive id",
       R"({"newStartPageToken":"99","changes":[{"fileId":"a/../b","removed":true}]})", SyncErrorKind::DriveOther},
      {"a file whose parent is no Drive id",
       R"({"newStartPageToken":"99","changes":[{"fileId":"abc","file":{"id":"abc","name":"x","parents":["'or'"]}}]})",
       SyncErrorKind::DriveOther},
      {"an id that is no Drive id on a later page",
       R"({"newStartPageToken":"99","changes":[{"fileId":"a/../b","removed":true}]})", SyncErrorKind::DriveOther, 1},
      {"a wrong type", R"({"newStartPageToken":5,"changes":[]})", SyncErrorKind::DriveOther},
  };
  for (const auto& c : cases) {
    FeedWorld w;
    const auto token = w.db().meta_get(sync::meta_key::page_token).value();
    // Taken before b.txt and c.txt are added. In the rows with after = 1 a good page has been read
    // by the time the next one breaks; unchanged ids show that it was not applied by itself.
    const auto before = mirror_ids(w);
    // Pages of one change each, good ones first.
    w.fake.set_changes_page_size(1);
    w.fake.add_file("b.txt", w.root, "beta");
    w.fake.add_file("c.txt", w.root, "gamma");
    FailureScript broken;
    broken.reply_body = c.body;
    broken.after = c.after;
    w.fake.fail("GET", "/drive/v3/changes", broken);
    auto pulled = sync::pull_remote_changes(w.session(), w.root);
    ASSERT_FALSE(pulled) << c.name;
    EXPECT_EQ(pulled.error().kind, c.kind) << c.name;
    EXPECT_EQ(w.db().meta_get(sync::meta_key::page_token).value(), token) << c.name;
    EXPECT_EQ(mirror_ids(w), before) << c.name;
  }
}

// The id that comes back is the one to go on with, since it can differ from the one passed in. The
// new folder is empty and a.txt stays under the trashed one, so the mirror holds a single item.
TEST(ChangesFeed, TheRootFolderTrashedInTheFeedIsSetUpAgain) {
  FeedWorld w;
  w.fake.trash(w.root);
  auto pulled = sync::pull_remote_changes(w.session(), w.root);
  ASSERT_TRUE(pulled) << pulled.error().text;
  EXPECT_NE(*pulled, w.root);
  EXPECT_EQ(w.db().meta_get(sync::meta_key::root_folder_id).value(), *pulled);
  EXPECT_EQ(mirror_ids(w), std::vector<std::string>{*pulled}) << "the mirror was rebuilt from the new root";
  EXPECT_TRUE(w.db().meta_get(sync::meta_key::page_token).value());
}

// Counts just the searches by name. Child listings go to the same path with a q of their own, but
// theirs speaks of parents, and a create is a POST.
std::size_t root_searches(const FakeGoogle& fake) {
  const auto requests = fake.requests_to("/drive/v3/files");
  return std::ranges::count_if(requests, [](const LoggedRequest& r) {
    return r.method == "GET" && r.param("q").value_or("").starts_with("name = 'Quillmarrowex'");
  });
}

// Only a folder of the root's name beside the root folder in use costs a search, and only
// one that comes first in the adoption order moves the device to it.
TEST(ChangesFeed, AnotherRootFolderInTheFeedIsLookedAtAndAnOlderOneTakenOver) {
  struct Case {
    const char* name;
    bool in_my_drive;
    bool marked;
    bool older;
    bool trashed;
    std::size_t searches;
    bool moves;
  };
  // The younger folder is looked up and passed over. The older one without the marker loses as
  // well, because the marker counts before age. A folder that is not directly in My Drive, or is
  // already trashed, is ruled out without a search.
  const Case cases[] = {
      {"a younger one", true, true, false, false, 1, false},
      {"an older one", true, true, true, false, 2, true},  // the second search is the adoption's
      {"an older one without the marker", true, false, true, false, 1, false},
      {"an older one in another folder", false, true, true, false, 0, false},
      {"an older one already trashed", true, true, true, true, 0, false},
  };
  for (const auto& c : cases) {
    FeedWorld w;
    const std::string parent = c.in_my_drive ? w.fake.root_id() : w.fake.add_folder("elsewhere");
    std::map<std::string, std::string> marker;
    if (c.marked) marker["qmrxRoot"] = "1";
    const std::string other = w.fake.add_folder("Quillmarrowex", parent, marker);
    if (c.older) w.fake.set_created_time(other, "2025-12-31T23:59:59.000Z");
    if (c.trashed) w.fake.trash(other);
    w.fake.clear_requests();

    auto pulled = sync::pull_remote_changes(w.session(), w.root);
    ASSERT_TRUE(pulled) << c.name << ": " << pulled.error().text;
    EXPECT_EQ(root_searches(w.fake), c.searches) << c.name;
    EXPECT_EQ(*pulled, c.moves ? other : w.root) << c.name;
    EXPECT_EQ(w.db().meta_get(sync::meta_key::root_folder_id).value(), *pulled) << c.name;
    if (c.moves) {
      EXPECT_EQ(mirror_ids(w), std::vector<std::string>{other}) << c.name << ": the mirror was rebuilt";
      EXPECT_TRUE(std::ranges::count(w.log_lines(), "warn: an older Quillmarrowex folder (" + other +
                                                        ") is in Google Drive; moving to it from " + w.root +
                                                        "; local notes are kept and merged into it"))
          << c.name;
      EXPECT_TRUE(w.fake.file(w.root) && !w.fake.file(w.root)->trashed) << c.name << ": the old one is left as it was";
    } else {
      EXPECT_TRUE(w.db().remote_item(w.fake.find_by_name("a.txt")->id).value()) << c.name;
    }
  }
}

// The search fails: nothing of the feed is applied, so the next pull sees it again.
TEST(ChangesFeed, AFailedLookAtAnotherRootFolderKeepsTheFeedForTheNextPull) {
  FeedWorld w;
  const std::string other = w.fake.add_folder("Quillmarrowex", std::nullopt, {{"qmrxRoot", "1"}});
  w.fake.set_created_time(other, "2025-12-31T23:59:59.000Z");
  const auto token = w.db().meta_get(sync::meta_key::page_token).value();
  FailureScript offline;
  offline.drop_connection = true;
  // Matches only requests that carry the folder's name in their query, so the feed itself still
  // loads. Ten failures are enough to outlast the retries of one pull.
  w.fake.fail("GET", "/drive/v3/files", offline, 10, "Quillmarrowex");
  auto failed = sync::pull_remote_changes(w.session(), w.root);
  // Cleared before the checks, so that failures left over do not hit the second pull.
  w.fake.clear_failures();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, SyncErrorKind::Network);
  EXPECT_EQ(w.db().meta_get(sync::meta_key::page_token).value(), token);
  EXPECT_FALSE(w.db().remote_item(other).value());

  // The unchanged token brings the same change back, and this time the search gets through and the
  // older folder is adopted.
  EXPECT_EQ(sync::pull_remote_changes(w.session(), w.root).value(), other);
}

TEST(ChangesFeed, ARootThatKeepsVanishingEndsAfterThreeAttempts) {
  FeedWorld w;
  // Every root folder this pull finds or makes is gone by the time it is listed.
  FailureScript not_found;
  not_found.status = 404;
  // The trailing slash limits this to lookups by id. Searching and creating use the path without
  // it and still work, so an attempt can get a root folder but then cannot list it. A hundred
  // failures outlast the attempts.
  w.fake.fail("GET", "/drive/v3/files/", not_found, 100);
  // An expired token sends the pull into a full listing, which is where the root folder is looked
  // up.
  w.fake.expire_page_tokens();
  auto pulled = sync::pull_remote_changes(w.session(), w.root);
  ASSERT_FALSE(pulled);
  EXPECT_EQ(pulled.error(), sync::SyncError::other("could not establish the Drive folder"));
  EXPECT_TRUE(w.db().meta_get(sync::meta_key::root_folder_id).value()) << "the last root folder stays stored";
}

}  // namespace
}  // namespace qmrx::testing
