// The local scan on a real folder: what it records, what it leaves out, when it reuses the
// hash cache, and what it reports for items it cannot read.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>

#include "sync/plan/content_hashes.h"
#include "sync/plan/local_scan.h"

namespace qmrx::sync {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder with the notes folder inside it. The helpers write below
// the notes folder by relative path, and the tests that take rights away depend on TearDown to
// give them back.
class LocalScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qmrx-scan-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer it is given, so the path may be read from the string
    // only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    root_ = base_ / ".notes";  // the notes folder's own name is never tested against the ignore rule
    fs::create_directories(root_);
    // mkdtemp makes a folder that its owner alone may enter. When the tests run as root, the
    // unprivileged child process must get through both folders.
    fs::permissions(base_, fs::perms::all);
    fs::permissions(root_, fs::perms::all);
  }
  void TearDown() override {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(base_, ec); it != fs::recursive_directory_iterator(); ++it) {
      // A folder without read rights could not be emptied by remove_all. The rights are restored
      // before the iterator steps on and enters the folder, and errors go to ec so that cleaning
      // up fails no test.
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(base_, ec);
  }

  void write(const std::string& rel, const std::string& content) {
    const fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of the statement and a
    // scan right after sees the whole content. Binary mode keeps sizes and digests exact, and an
    // existing file is overwritten.
    std::ofstream(p, std::ios::binary) << content;
  }
  void folder(const std::string& rel) { fs::create_directories(root_ / rel); }
  void set_mtime(const std::string& rel, std::int64_t seconds, long nanoseconds) {
    // The first time is the access time and the second the modification time. Nanoseconds are
    // given too, because the cache compares the full value.
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / rel).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  LocalScan scan(const LocalCache& cache = {}, std::uint64_t max = 1000,
                 const std::unordered_set<std::string>& tracked = {}) {
    auto result = local_scan(root_, cache, max, tracked);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().to_string());
    // After a failure the test is already marked failed, and an empty scan lets it go on. Code
    // that dereferences a find should first make sure of the entry.
    return result ? std::move(*result) : LocalScan{};
  }
  static std::vector<std::string> paths(const LocalScan& s) {
    std::vector<std::string> out;
    for (const auto& [key, e] : s.entries) out.push_back(e.path);
    // The entries are not relied on to come in any order, so the paths are sorted. They are the
    // spellings on the disk, not the keys used for lookup.
    std::ranges::sort(out);
    return out;
  }

  // Runs `body` without the rights that let root read anything, so permissions bite.
  void unprivileged(const std::function<void()>& body) {
    // An ordinary user is already stopped by the permissions, so no child is needed and failures
    // are recorded directly.
    if (::geteuid() != 0) return body();
    fs::permissions(base_, fs::perms::all);
    // Giving up root cannot be undone within a process, so it happens in a child and the test
    // process keeps the rights it needs for TearDown.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group goes first: once the user id is dropped, the process may no longer change its
      // group. Exit code 3 tells a failed switch from a failed check.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      // Failures recorded in the child stay in the child's memory, so they are passed on by the
      // exit code. Leaving with _exit keeps the child from running the rest of the tests or the
      // parent's exit handlers.
      body();
      ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged scan failed its checks (see above)";
  }
  void open_to_all(const std::string& rel) {
    // Files made by root may be closed to others depending on the umask; what the child is meant
    // to read has to be opened explicitly.
    fs::permissions(root_ / rel, fs::perms::all);
  }

  fs::path base_;
  fs::path root_;
};

TEST_F(LocalScanTest, EmptyFolder) {
  const LocalScan s = scan();
  EXPECT_TRUE(s.entries.empty());
  EXPECT_TRUE(s.case_collisions.empty());
  EXPECT_TRUE(s.new_cache_rows.empty());
}

TEST_F(LocalScanTest, MissingOrFileNotesFolderFails) {
  // A missing folder is an error and not an empty scan, since a caller could not tell the latter
  // from a folder whose notes were all deleted.
  auto missing = local_scan(base_ / "nope", {}, 1000, {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(), "notes folder " + (base_ / "nope").string() + " is missing");
  std::ofstream(base_ / "file") << "x";
  EXPECT_FALSE(local_scan(base_ / "file", {}, 1000, {}).has_value());
}

TEST_F(LocalScanTest, RecordsNotesAndFoldersWithDigests) {
  write("a.txt", "hello");
  write("Docs/Deep/b.md", "");
  const LocalScan s = scan();
  EXPECT_EQ(paths(s), (std::vector<std::string>{"Docs", "Docs/Deep", "Docs/Deep/b.md", "a.txt"}));
  // Lookup ignores letter case while the entry keeps the spelling on the disk.
  const LocalEntry* a = s.find("A.TXT");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->sha256, content_hashes("hello").sha256);
  // A literal digest checks the algorithm itself; comparing with content_hashes alone would pass
  // even if both were wrong in the same way.
  EXPECT_EQ(a->md5, "5d41402abc4b2a76b9719d911017c592");
  EXPECT_EQ(a->size, 5u);
  const LocalEntry* empty = s.find("docs/deep/B.md");
  ASSERT_NE(empty, nullptr);
  // An empty note is still hashed. An empty digest is kept for folders and for files whose content
  // was not read.
  EXPECT_EQ(empty->sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(empty->md5, "d41d8cd98f00b204e9800998ecf8427e");
  const LocalEntry* docs = s.find("docs");
  ASSERT_NE(docs, nullptr);
  EXPECT_TRUE(docs->is_dir);
  EXPECT_TRUE(docs->sha256.empty());
  // Four items were found but only the two files count: folders have no content and so no cache
  // rows.
  EXPECT_EQ(s.cache_row_count, 2u);
  EXPECT_EQ(s.new_cache_rows.size(), 2u);
}

TEST_F(LocalScanTest, IgnoredNamesAreNeitherRecordedNorEntered) {
  // The rule covers whole folders, so "config", whose own name is harmless, is not met either.
  // "Draft.TMP" shows that the letter case of an extension does not matter, and "keep" stays
  // although one of its files is left out.
  write(".git/config", "x");
  write("~$lock.txt", "x");
  write("desktop.ini", "x");
  write("Draft.TMP", "x");
  write("note.txt~", "x");
  write("keep/.hidden", "x");
  write("keep/kept.txt", "x");
  EXPECT_EQ(paths(scan()), (std::vector<std::string>{"keep", "keep/kept.txt"}));
}

TEST_F(LocalScanTest, LinksAreNeitherRecordedNorFollowed) {
  write("outside/secret.txt", "s");
  folder("inside");
  // One link leads to a folder and one to a file, both with targets inside the notes folder.
  // Following them would record the same note under two paths.
  fs::create_directory_symlink(root_ / "outside", root_ / "inside/link");
  fs::create_symlink(root_ / "outside/secret.txt", root_ / "file-link.txt");
  const LocalScan s = scan();
  EXPECT_EQ(s.find("inside/link"), nullptr);
  EXPECT_EQ(s.find("inside/link/secret.txt"), nullptr);
  EXPECT_EQ(s.find("file-link.txt"), nullptr);
  EXPECT_NE(s.find("outside/secret.txt"), nullptr);
}

TEST_F(LocalScanTest, SizeLimitIsInclusive) {
  write("fits.txt", std::string(10, 'a'));
  write("big.txt", std::string(11, 'a'));
  const LocalScan s = scan({}, 10);
  // Ten bytes against a limit of 10 are read and hashed; eleven are not.
  EXPECT_FALSE(s.find("fits.txt")->too_large);
  EXPECT_FALSE(s.find("fits.txt")->sha256.empty());
  const LocalEntry* big = s.find("big.txt");
  EXPECT_TRUE(big->too_large);
  EXPECT_TRUE(big->sha256.empty());
  // The entry of a file that is too large still carries its size, so the file counts as present
  // and not as deleted.
  EXPECT_EQ(big->size, 11u);
  // A cache row without a digest would be useless, so the large file gets none.
  ASSERT_EQ(s.new_cache_rows.size(), 1u);
  EXPECT_EQ(s.new_cache_rows[0].path, "fits.txt");
}

TEST_F(LocalScanTest, CacheIsReusedOnlyForTheExactPathSizeAndTime) {
  write("a.txt", "real");
  write("b.txt", "real");
  set_mtime("a.txt", 1700000000, 5);
  set_mtime("b.txt", 1700000000, 5);
  // The cache holds time in whole nanoseconds: seconds times 1,000,000,000 plus the 5 set above.
  const std::int64_t mtime = 1700000000LL * 1'000'000'000 + 5;
  LocalCache cache;
  // The digests are made up, so finding them in the result proves that the file was not read. The
  // size 4 is that of "real".
  cache["a.txt"] = LocalCacheEntry{4, mtime, "cached-sha", "cached-md5"};
  // The same size and time under another spelling. On a case-sensitive disk "B.txt" and "b.txt"
  // can be two files, so this row must not vouch for the other.
  cache["B.txt"] = LocalCacheEntry{4, mtime, "cached-sha", "cached-md5"};
  const LocalScan s = scan(cache);
  EXPECT_EQ(s.find("a.txt")->sha256, "cached-sha");  // trusted without reading
  EXPECT_EQ(s.find("b.txt")->sha256, content_hashes("real").sha256);
  // The count covers the row that was reused and the new one, whereas new_cache_rows below holds
  // only what was hashed in this scan.
  EXPECT_EQ(s.cache_row_count, 2u);
  ASSERT_EQ(s.new_cache_rows.size(), 1u);
  EXPECT_EQ(s.new_cache_rows[0].path, "b.txt");
  // The whole cache after the scan: the row it trusted, its new row, and no row for the
  // twin spelling it never met.
  const LocalCache after = cache_after_scan(s, cache);
  EXPECT_EQ(after.size(), 2u);
  EXPECT_EQ(after.at("a.txt"), (LocalCacheEntry{4, mtime, "cached-sha", "cached-md5"}));
  EXPECT_EQ(after.at("b.txt").sha256, content_hashes("real").sha256);

  // Only the size is off by one now, and that alone is enough to have the file read.
  cache["a.txt"].size = 5;
  EXPECT_EQ(scan(cache).find("a.txt")->sha256, content_hashes("real").sha256);
}

TEST_F(LocalScanTest, AFileWrittenJustNowIsHashedAgainByTheNextScan) {
  // Written again within the same clock tick at the same size, it would keep its time.
  write("fresh.txt", "one");
  const LocalScan first = scan(LocalCache{});
  ASSERT_EQ(first.new_cache_rows.size(), 1u);
  // Zero is stored in place of the real time. It matches no file, so the next scan has to read
  // this one again, even if its size and time look unchanged.
  EXPECT_EQ(first.new_cache_rows[0].mtime_ns, 0);
  set_mtime("fresh.txt", 1700000000, 5);
  // Both scans start from an empty cache, so both give a new row; with a time long past, the row
  // now carries the real value and can be trusted later.
  EXPECT_EQ(scan(LocalCache{}).new_cache_rows[0].mtime_ns, 1700000000LL * 1'000'000'000 + 5);
}

TEST_F(LocalScanTest, TimesBefore1970AreNeverTrusted) {
  write("old.txt", "real");
  set_mtime("old.txt", -100, 0);
  LocalCache cache;
  // Size and stored time both fit, as a negative time is turned into 0, and still the row is not
  // used: 0 means "no usable time", not a time that can match.
  cache["old.txt"] = LocalCacheEntry{4, 0, "cached-sha", "cached-md5"};
  const LocalScan s = scan(cache);
  EXPECT_EQ(s.find("old.txt")->sha256, content_hashes("real").sha256);
  EXPECT_EQ(s.new_cache_rows[0].mtime_ns, 0);
  EXPECT_EQ(mtime_ns_from(0, 0), 0);
  EXPECT_EQ(mtime_ns_from(0, 1), 1);
  // One nanosecond before 1970 counts as before it, although the nanosecond part on its own is
  // positive.
  EXPECT_EQ(mtime_ns_from(-1, 999'999'999), 0);
}

TEST_F(LocalScanTest, FirstCaseTwinInNameOrderWinsUnlessATwinIsTracked) {
  // In byte order capitals come before small letters, so "Note.txt" precedes "note.txt" and "Dir"
  // precedes "dir". Two such names can only exist side by side on a case-sensitive disk.
  write("Note.txt", "upper");
  write("note.txt", "lower");
  write("Dir/x.txt", "upper dir");
  write("dir/x.txt", "lower dir");
  const LocalScan s = scan();
  EXPECT_EQ(s.find("note.txt")->path, "Note.txt");
  EXPECT_EQ(s.find("dir")->path, "Dir");
  EXPECT_EQ(s.find("dir/x.txt")->path, "Dir/x.txt");
  // The losing twins are reported, not dropped silently, and what lies below a losing folder is
  // reported with it.
  EXPECT_EQ(s.case_collisions, (std::vector<std::string>{"dir", "dir/x.txt", "note.txt"}));

  // Tracking turns every choice round: the spelling already synced must keep its place, or a new
  // twin sorting before it would take over its entry.
  const LocalScan tracked = scan({}, 1000, {"note.txt", "dir", "dir/x.txt"});
  EXPECT_EQ(tracked.find("NOTE.txt")->path, "note.txt");
  EXPECT_EQ(tracked.find("DIR/x.txt")->path, "dir/x.txt");
  EXPECT_EQ(tracked.case_collisions, (std::vector<std::string>{"Dir", "Dir/x.txt", "Note.txt"}));
}

TEST_F(LocalScanTest, UnreadableFileIsPresentWithUnknownContent) {
  write("locked.txt", "secret");
  write("fine.txt", "fine");
  // Taking the rights off the file leaves its name visible in the folder, so the scan knows that
  // it is there but not what it holds.
  fs::permissions(root_ / "locked.txt", fs::perms::none);
  open_to_all("fine.txt");
  unprivileged([&] {
    const LocalScan s = scan();
    const LocalEntry* locked = s.find("locked.txt");
    ASSERT_NE(locked, nullptr);
    EXPECT_TRUE(locked->unreadable);
    EXPECT_TRUE(locked->sha256.empty());
    // Unknown content must not be mistaken for a change or a deletion. The question is answered
    // without regard to letter case, as lookup is.
    EXPECT_TRUE(s.is_unknown("LOCKED.txt"));
    EXPECT_FALSE(s.is_unknown("fine.txt"));
    ASSERT_EQ(s.new_cache_rows.size(), 1u);
    EXPECT_EQ(s.new_cache_rows[0].path, "fine.txt");
  });
}

TEST_F(LocalScanTest, UnlistableFolderMakesEverythingBelowItUnknown) {
  write("closed/inside.txt", "x");
  write("open/inside.txt", "y");
  // The file inside "closed" is opened as well, so that the folder's own rights are the one thing
  // in the way.
  for (const char* p : {"open", "open/inside.txt", "closed/inside.txt"}) open_to_all(p);
  fs::permissions(root_ / "closed", fs::perms::none);
  unprivileged([&] {
    const LocalScan s = scan();
    const LocalEntry* closed = s.find("closed");
    ASSERT_NE(closed, nullptr);
    EXPECT_TRUE(closed->is_dir);
    EXPECT_TRUE(closed->unreadable);
    // The file is absent from the entries and yet unknown, so absence alone must not be read as a
    // deletion; callers have to ask is_unknown too.
    EXPECT_EQ(s.find("closed/inside.txt"), nullptr);
    EXPECT_TRUE(s.is_unknown("closed/inside.txt"));
    // This path never existed. The answer follows from the closed folder above it, at any depth,
    // and not from a list of files.
    EXPECT_TRUE(s.is_unknown("Closed/deeper/new.txt"));
    EXPECT_FALSE(s.is_unknown("open/inside.txt"));
    // The match is by whole path segments: "closedness.txt" starts with the same letters as
    // "closed" but does not lie in it.
    EXPECT_FALSE(s.is_unknown("closedness.txt"));
  });
}

// The summary of a walk stands for the full scan of the same folder: same digest, rows and
// twins, whatever the items are; and every change the planner would see changes it.
TEST_F(LocalScanTest, TheSummaryStandsForTheFullScan) {
  // One item of each kind the two walks could treat differently: cached, nested, too large, a pair
  // of twins, below a closed folder, and unreadable.
  write("a.txt", "alpha");
  write("Docs/b.md", "beta");
  write("Docs/big.txt", std::string(2000, 'x'));
  write("Note.txt", "upper");
  write("note.txt", "lower");
  write("closed/inside.txt", "hidden");
  write("locked.txt", "secret");
  set_mtime("a.txt", 1700000000, 5);
  LocalCache cache;
  // The made-up digest must turn up in both results, which shows that the summary uses the cache
  // by the same rules as the full scan.
  cache["a.txt"] = LocalCacheEntry{5, 1700000000LL * 1'000'000'000 + 5, "cached-sha", "cached-md5"};
  const std::unordered_set<std::string> tracked{"note.txt"};
  for (const char* p : {"a.txt", "Docs", "Docs/b.md", "Docs/big.txt", "Note.txt", "note.txt"}) open_to_all(p);
  fs::permissions(root_ / "closed", fs::perms::none);
  fs::permissions(root_ / "locked.txt", fs::perms::none);
  unprivileged([&] {
    const LocalScan full = scan(cache, 1000, tracked);
    // These check the setup itself: if the kinds were not present, equal digests would prove much
    // less.
    ASSERT_TRUE(full.find("closed")->unreadable);
    ASSERT_TRUE(full.find("locked.txt")->unreadable);
    ASSERT_TRUE(full.find("docs/big.txt")->too_large);
    auto summary = summarize_local_scan(root_, cache, 1000, tracked);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->digest, scan_digest(full));
    EXPECT_EQ(summary->case_collisions, full.case_collisions);
    EXPECT_EQ(summary->new_cache_rows, full.new_cache_rows);
    EXPECT_EQ(summary->cache_row_count, full.cache_row_count);
  });

  // A change may touch the disk, the tracked paths or the size limit, since all three affect what
  // a scan returns.
  struct Change {
    const char* name;
    std::function<void()> make;
    std::unordered_set<std::string> tracked;
    std::uint64_t max = 1000;
  };
  // The changes build on each other, as the folder is not reset between them: the rename finds
  // "Docs/b.md" already edited. Raising the limit to 5000 lets the 2000-byte "Docs/big.txt" be
  // hashed.
  const std::vector<Change> changes{
      {"edited", [&] { write("Docs/b.md", "BETA"); }, tracked},
      {"renamed", [&] { fs::rename(root_ / "Docs/b.md", root_ / "Docs/c.md"); }, tracked},
      {"renamed in letter case only", [&] { fs::rename(root_ / "a.txt", root_ / "A.txt"); }, tracked},
      {"new folder", [&] { folder("Empty"); }, tracked},
      {"the other twin tracked", [] {}, {"Note.txt"}},
      {"size limit raised", [] {}, tracked, 5000},
  };
  for (const auto& change : changes) {
    // Taken afresh in each round with the standard limit and tracked paths, so the comparison
    // shows the effect of this change alone.
    const ScanDigest before = summarize_local_scan(root_, cache, 1000, tracked).value().digest;
    change.make();
    const ScanDigest after = summarize_local_scan(root_, cache, change.max, change.tracked).value().digest;
    EXPECT_NE(after, before) << change.name;
    EXPECT_EQ(after, scan_digest(scan(cache, change.max, change.tracked))) << change.name;
  }
}

// An earlier full scan patched with the files a summary hashed anew is the full scan of
// the folder as it is now, or nothing when the folder changed in any other way.
TEST_F(LocalScanTest, AScanPatchedFromTheSummaryIsTheFullScanOrNothing) {
  // The expected result is either a patched scan equal to a new full one or no scan at all; a
  // patch that is nearly right is never acceptable.
  struct Change {
    const char* name;
    std::function<void()> make;
    // False where only a new walk can tell the folder.
    bool patched = true;
    std::unordered_set<std::string> tracked = {"Note.txt"};
  };
  // What separates the cases is whether the files hashed anew explain the whole difference. A
  // deletion, a new folder or a file grown too large brings no new hash that could, while a file
  // shrunk below the limit does. Renaming "a.txt" to "A.txt" keeps its key and misses the cache by
  // spelling, so it is hashed and can be patched.
  const std::vector<Change> changes{
      {"nothing", [] {}},
      {"edited", [&] { write("Docs/b.md", "edited"); }},
      {"edited to the same size", [&] { write("a.txt", "ALPHA"); }},
      {"two edited",
       [&] {
         write("a.txt", "one");
         write("Docs/b.md", "two");
       }},
      {"new note in a folder there", [&] { write("Docs/new.txt", "new"); }},
      {"deleted", [&] { fs::remove(root_ / "Docs/b.md"); }, false},
      {"renamed", [&] { fs::rename(root_ / "a.txt", root_ / "c.txt"); }, false},
      {"renamed in letter case only", [&] { fs::rename(root_ / "a.txt", root_ / "A.txt"); }},
      {"new folder", [&] { folder("Empty"); }, false},
      {"new note in a new folder", [&] { write("New/n.txt", "n"); }, false},
      {"grown past the size limit", [&] { write("a.txt", std::string(2000, 'a')); }, false},
      {"shrunk below the size limit", [&] { write("Big.txt", "small"); }},
      {"new case-twin", [&] { write("A.TXT", "twin"); }, false},
      {"the other twin tracked", [] {}, false, {"note.txt"}},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    // Unlike the test before, each case starts from the same fresh folder, so the order of the
    // cases does not matter. The empty relative path makes the notes folder itself again.
    fs::remove_all(root_);
    folder("");
    write("a.txt", "alpha");
    write("Docs/b.md", "beta");
    write("Note.txt", "upper");
    write("note.txt", "lower");
    write("Big.txt", std::string(2000, 'b'));
    // Old enough for the cache to be trusted: only what the change writes is read again.
    for (const char* p : {"a.txt", "Docs/b.md", "Note.txt", "note.txt"}) set_mtime(p, 1700000000, 0);
    // This is the tracked set of the earlier scan; only the last case gives the summary another
    // one, which swaps the winning twin without touching a file.
    const std::unordered_set<std::string> tracked{"Note.txt"};
    const LocalScan last = scan({}, 1000, tracked);
    // Cache and earlier scan must belong together: a file the cache vouches for is not among the
    // new rows, so its entry is taken over from the earlier scan.
    const LocalCache cache = cache_after_scan(last, {});
    change.make();
    auto summary = summarize_local_scan(root_, cache, 1000, change.tracked).value();
    ScanEdits edits;
    // The digest of the earlier scan is handed in along with it, and edits is filled for the
    // caller to see what was patched.
    const auto patched = scan_from_summary(last, scan_digest(last), summary, &edits);
    // Checked in both directions, so a patch that is refused without need fails as well as one
    // made wrongly.
    ASSERT_EQ(patched.has_value(), change.patched);
    if (!patched) continue;
    const LocalScan full = scan(cache, 1000, change.tracked);
    // The edits name every item that differs, and say whether each was a note hashed before
    // under the same name.
    std::vector<std::string> differing;
    // Worked out from the two full scans, independently of the patch. It starts as true, so with
    // no difference at all the result is true with an empty list.
    bool contents_only = true;
    for (const auto& [key, now] : full.entries) {
      const LocalEntry* before = last.find_key(key);
      if (before != nullptr && *before == now) continue;
      differing.push_back(now.path);
      // A new note has no earlier entry, "A.txt" had another path, and "Big.txt" was too large
      // before and had no digest to compare with. Each of these makes the flag false; an edit of
      // "Docs/b.md" leaves it true.
      if (before == nullptr || before->path != now.path || before->is_dir || before->too_large || before->unreadable) {
        contents_only = false;
      }
    }
    // The order of the edited paths is not part of what is promised, so both lists are sorted
    // before they are compared.
    std::ranges::sort(differing);
    std::ranges::sort(edits.edited_paths);
    EXPECT_EQ(edits.edited_paths, differing);
    EXPECT_EQ(edits.contents_only, contents_only);
    // All parts are compared one by one before the digests, so that a failure shows which part is
    // off.
    EXPECT_EQ(patched->entries, full.entries);
    EXPECT_EQ(patched->case_collisions, full.case_collisions);
    EXPECT_EQ(patched->new_cache_rows, full.new_cache_rows);
    EXPECT_EQ(patched->cache_row_count, full.cache_row_count);
    EXPECT_EQ(patched->unlisted_folders, full.unlisted_folders);
    EXPECT_EQ(scan_digest(*patched), scan_digest(full));
  }
}

TEST_F(LocalScanTest, UnlistableNotesFolderFailsTheScan) {
  // Without the read right the folder can still be found but not listed. A closed folder further
  // down only makes its own content unknown; here nothing at all would be known, so the whole scan
  // fails.
  fs::permissions(root_, fs::perms::owner_write | fs::perms::owner_exec);
  unprivileged([&] {
    auto result = local_scan(root_, {}, 1000, {});
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().to_string().find("cannot list notes folder"), std::string::npos);
  });
}

}  // namespace
}  // namespace qmrx::sync
