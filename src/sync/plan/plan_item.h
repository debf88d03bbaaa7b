#pragma once
// One planned action of a sync cycle, its conflict kind, the key by which a pass remembers
// failed items, the label shown to the user, and the order in which a plan runs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"

namespace qmrx::sync {

enum class PlanAction : std::uint8_t {
  Link = 0,
  Rebase = 1,
  Forget = 2,
  CreateLocalFolder = 3,
  CreateRemoteFolder = 4,
  MoveLocal = 5,
  MoveRemote = 6,
  Download = 7,
  Upload = 8,
  PullContent = 9,
  PushContent = 10,
  ConflictCopy = 11,
  TrashRemote = 12,
  DeleteLocal = 13,
};

enum class ConflictKind : std::uint8_t {
  EditEdit = 0,
  DeleteLocalEditRemote = 1,
  EditLocalDeleteRemote = 2,
  RenameRename = 3,
  FirstSync = 4,
};

// "Link", "PushContent", ...: the form written into signatures.
std::string_view plan_action_name(PlanAction action);
// What the user sees in a failure line: "upload" / "上傳".
std::string_view plan_action_label(PlanAction action, config::Language language);
// True for the actions that send a change up to Drive (the pending-change count).
bool plan_action_changes_drive(PlanAction action);

// "edit_edit", "delete_local_edit_remote", ...: the text stored with a conflict record.
std::string_view conflict_kind_text(ConflictKind kind);

struct PlanItem {
  std::string path;
  std::optional<std::string> uid;
  std::optional<std::string> remote_id;
  bool is_folder = false;
  std::optional<ConflictKind> conflict;
  PlanAction action = PlanAction::Link;

  bool operator==(const PlanItem&) const = default;
};

// "{action}|{lower-cased path}|{uid}|{remote id}".
std::string plan_item_signature(const PlanItem& item);

// True when `a` runs before `b`: group of the action, then depth, then the lower-cased path.
bool plan_item_less(const PlanItem& a, const PlanItem& b);

// Stable sort under `plan_item_less`; lower-cases each path once.
void sort_plan(std::vector<PlanItem>& items);

// The number of "/" in a relative path.
std::size_t path_depth(std::string_view path);

}  // namespace qmrx::sync
