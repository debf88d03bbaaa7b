/*
 * Compares given trees with what the oracle has recorded and turns each mismatch into a readable
 * fault; an empty result means none was found. check first looks for content that no live tree
 * holds any more, then has check_tree go through each synced tree for unexplained content or
 * folders, wrongly named conflict copies and missing folders. unwritten is a narrower pass that
 * judges text alone. They read the shared records as they stand and change none of them, so the
 * events must be recorded before a check.
 */
#include "support/sync_sim/sim_oracle.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace qmrx::testing::sim {
namespace {

// At most the first 80 bytes, quoted and with newlines escaped, so a fault stays on one line: a
// 200-byte note shows its first 80, a shorter one all of itself.
std::string shown(const std::string& content) { return fmt::format("{:?}", content.substr(0, 80)); }

std::string unwritten_at(const std::string& path, const std::string& content) {
  return fmt::format("content nobody wrote at {}: {}", path, shown(content));
}

}  // namespace

// True when some holder accounts for this content at this path. A copy's own_places count only for
// content other than the version it was copied with, which places alone must justify. A holder
// with no copied version compares unequal to any text, so its own_places count for whatever it
// holds.
bool ContentOracle::explained(const std::string& path, const std::string& content) const {
  return std::ranges::any_of(holders_,
                             [&](const Holder& h) {
                               return holds(h, content) &&
                                      (placed(h.places, path) || (h.copied != content && placed(h.own_places, path)));
                             });
}

void ContentOracle::check_tree(const Tree& tree, std::set<std::string>& faults) const {
  for (const auto& [path, content] : tree) {
    if (!content) {
      const auto key = place_key(path);
      // A deleted folder may remain while something lies in it. The slash matters: for a folder a,
      // a/x.md fills it and ab.md does not.
      const bool filled = std::ranges::any_of(tree, [&](const auto& item) {
        return item.first.size() > path.size() && item.first.starts_with(path + "/");
      });
      const bool made = std::ranges::any_of(folders_, [&](const Folder& f) {
        return placed(f.places, path) && (!f.deleted || f.held || f.optional || filled);
      });
      if (made) continue;
      const bool deleted = std::ranges::any_of(folders_, [&](const Folder& f) { return f.places.contains(key); });
      faults.insert(deleted ? fmt::format("{} {}", kFolderBack, path)
                            : fmt::format("a folder nobody made: {}", path));
      continue;
    }
    // Text outside known_ is judged by may_appear_ alone; the place and copy-name checks below are
    // skipped for it.
    if (!known_.contains(*content)) {
      if (!may_appear_.contains(*content)) faults.insert(unwritten_at(path, *content));
      continue;
    }
    if (!explained(path, *content)) {
      // explained has failed, so a holder found here has the key among its places and placed still
      // turned the path down. That gets a fault of its own, since the one below would list this
      // very place as never given.
      const bool plain_place = std::ranges::any_of(holders_, [&](const Holder& h) {
        return holds(h, *content) && h.places.contains(place_key(path));
      });
      if (plain_place) {
        faults.insert(fmt::format("{} {} holds {}", kNumberedAlone, path, shown(*content)));
        continue;
      }
      // Stays empty when no holder holds the text any longer, which is how replaced or deleted
      // content is told from content that is merely misplaced.
      std::set<std::string> places;
      for (const auto& h : holders_) {
        if (holds(h, *content)) places.insert(h.places.begin(), h.places.end());
      }
      faults.insert(places.empty() ? fmt::format("replaced or deleted content is back at {}: {}", path, shown(*content))
                                   : fmt::format("{} holds {} at a place it was never given (its places: {})", path,
                                                 shown(*content), fmt::join(places, ", ")));
      continue;
    }
    // The copy keeps the version Drive held, named after the device that wrote it there (the
    // user may edit the copy since). A copy's place at its note (a copy of the very version
    // its note came to hold) bears the note's name, not the copy's: when that note is a copy
    // itself, its name answers for the note's own version only.
    const auto key = place_key(path);
    const auto note_of_its_copy = [&](const Holder& h) {
      return std::ranges::any_of(h.places, [&](const std::string& place) {
        return place != key && is_conflict_copy_name(place) && place_key(note_path_of_copy(place)) == key;
      });
    };
    const bool as_copied = is_conflict_copy_name(path) && std::ranges::any_of(holders_, [&](const Holder& h) {
      return h.copied == *content && holds(h, *content) && placed(h.places, path) && !note_of_its_copy(h);
    });
    if (!as_copied) continue;
    const auto device = conflict_copy_device(path);
    const auto labels = labels_.find(*content);
    // Dereferences device, so it may run only once device is known to be set; the && in
    // named_right sees to that.
    const auto named = [&](const std::set<std::string>& devices) {
      return std::ranges::any_of(devices, [&](const std::string& d) { return same_device(d, *device); });
    };
    const auto yielded = yielders_.find(place_key(note_path_of_copy(path)));
    const bool named_right = device && ((labels != labels_.end() && named(labels->second)) ||
                                        (yielded != yielders_.end() && named(yielded->second)));
    if (!named_right) {
      faults.insert(fmt::format("conflict copy {} holds {}, which Drive held only from {}", path, shown(*content),
                                labels == labels_.end() ? std::string("no device")
                                                        : fmt::format("{}", fmt::join(labels->second, ", "))));
    }
  }
  for (const auto& folder : folders_) {
    if (folder.deleted || folder.optional) continue;
    // Any one of the folder's places will do, so a tree may show it under an older name. A file at
    // such a place does not count.
    const bool there = std::ranges::any_of(tree, [&](const auto& item) {
      return !item.second && folder.places.contains(place_key(item.first));
    });
    // The place named is the last in sort order, not necessarily the latest, and the set must not
    // be empty.
    if (!there) faults.insert(fmt::format("a folder made and never deleted is missing: {}", *folder.places.rbegin()));
  }
}

std::vector<std::string> ContentOracle::unwritten(const Tree& tree) const {
  std::vector<std::string> faults;
  for (const auto& [path, content] : tree) {
    if (content && !known_.contains(*content) && !may_appear_.contains(*content)) {
      faults.push_back(unwritten_at(path, *content));
    }
  }
  return faults;
}

std::vector<std::string> ContentOracle::check(const std::vector<const Tree*>& live,
                                              const std::vector<const Tree*>& synced,
                                              const std::multiset<std::string>& trashes) const {
  // Pooled over all live trees: content counts as kept if a single one holds it, at whatever path.
  std::set<std::string> in_live;
  for (const Tree* tree : live) {
    for (const auto& [path, content] : *tree) {
      if (content) in_live.insert(*content);
    }
  }
  std::vector<std::string> faults;
  for (const auto& content : live_) {
    if (in_live.contains(content)) continue;
    faults.push_back(fmt::format("{}: {}", trashes.contains(content) ? "content only in a trash" : "content lost",
                                 shown(content)));
  }
  // One set for all synced trees, so the same fault found in three of them is reported once.
  std::set<std::string> placed_faults;
  for (const Tree* tree : synced) check_tree(*tree, placed_faults);
  faults.insert(faults.end(), placed_faults.begin(), placed_faults.end());
  return faults;
}

}  // namespace qmrx::testing::sim
