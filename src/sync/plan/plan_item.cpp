/*
 * Keeps the fixed table of names, labels and Drive flags of the plan actions, and puts a plan into
 * running order. The lookups index the table by the action's numeric value. The pairwise
 * comparison and the whole-plan sort build on the same key of group, depth and lower-cased path,
 * so both give the same order.
 */
#include "sync/plan/plan_item.h"

#include <algorithm>
#include <array>
#include <tuple>

#include "sync/plan/path_key.h"

namespace qmrx::sync {
namespace {

struct ActionInfo {
  std::string_view name;
  bool changes_drive;
  std::string_view english;
  std::string_view chinese;
};

// Rows must stay in the order of the PlanAction values: a swapped row would give one action the
// name and Drive flag of another, and so change its signatures.
constexpr std::array<ActionInfo, 14> kActions = {{
    {"Link", false, "link", "連結"},
    {"Rebase", false, "rebase", "更新同步基準"},
    {"Forget", false, "forget", "移除同步記錄"},
    {"CreateLocalFolder", false, "create local folder", "建立本機資料夾"},
    {"CreateRemoteFolder", true, "create Drive folder", "建立雲端資料夾"},
    {"MoveLocal", false, "move local item", "移動本機檔案"},
    {"MoveRemote", true, "move Drive item", "移動雲端檔案"},
    {"Download", false, "download", "下載"},
    {"Upload", true, "upload", "上傳"},
    {"PullContent", false, "download update", "下載更新"},
    {"PushContent", true, "upload update", "上傳更新"},
    {"ConflictCopy", false, "save conflict copy", "建立衝突副本"},
    {"TrashRemote", true, "delete in Drive", "刪除雲端檔案"},
    {"DeleteLocal", false, "delete local item", "刪除本機檔案"},
}};

// A value past the last row throws std::out_of_range instead of reading beyond the table.
const ActionInfo& info(PlanAction action) { return kActions.at(static_cast<std::size_t>(action)); }

// Group and depth key of an item in plan order; folder deletions run deepest first.
std::pair<int, long long> order_key(const PlanItem& item) {
  // Signed so that it can be negated for folder deletions: depths 2 and 0 become {5, -2} and {5,
  // 0}, and the deeper folder sorts first.
  const auto depth = static_cast<long long>(path_depth(item.path));
  switch (item.action) {
    case PlanAction::Link:
    case PlanAction::Rebase:
    case PlanAction::Forget: return {0, depth};
    case PlanAction::CreateLocalFolder:
    // Rising depth puts folder a before a/b, so a parent is created before what goes inside it.
    case PlanAction::CreateRemoteFolder: return {1, depth};
    case PlanAction::MoveLocal:
    case PlanAction::MoveRemote: return {2, depth};
    case PlanAction::Download:
    case PlanAction::Upload:
    case PlanAction::PullContent:
    case PlanAction::PushContent:
    case PlanAction::ConflictCopy: return {3, depth};
    case PlanAction::TrashRemote:
    // Files go in group 4, ahead of folders in group 5, so a folder's files are deleted before the
    // folder itself.
    case PlanAction::DeleteLocal: return item.is_folder ? std::pair{5, -depth} : std::pair{4, depth};
  }
  // Reached only by a value outside the enum, as each enumerator returns above.
  return {3, depth};
}

}  // namespace

std::string_view plan_action_name(PlanAction action) { return info(action).name; }

std::string_view plan_action_label(PlanAction action, config::Language language) {
  return language == config::Language::zh ? info(action).chinese : info(action).english;
}

bool plan_action_changes_drive(PlanAction action) { return info(action).changes_drive; }

std::string_view conflict_kind_text(ConflictKind kind) {
  switch (kind) {
    case ConflictKind::EditEdit: return "edit_edit";
    case ConflictKind::DeleteLocalEditRemote: return "delete_local_edit_remote";
    case ConflictKind::EditLocalDeleteRemote: return "edit_local_delete_remote";
    case ConflictKind::RenameRename: return "rename_rename";
    case ConflictKind::FirstSync: return "first_sync";
  }
  return "edit_edit";
}

std::size_t path_depth(std::string_view path) { return static_cast<std::size_t>(std::ranges::count(path, '/')); }

// Missing ids leave empty fields, so the number of separators stays the same: an upload of
// Work/A.txt with neither id gives "Upload|work/a.txt||".
std::string plan_item_signature(const PlanItem& item) {
  std::string out(plan_action_name(item.action));
  out += '|';
  out += path_key(item.path);
  out += '|';
  out += item.uid.value_or("");
  out += '|';
  out += item.remote_id.value_or("");
  return out;
}

bool plan_item_less(const PlanItem& a, const PlanItem& b) {
  const auto ka = order_key(a);
  const auto kb = order_key(b);
  if (ka != kb) return ka < kb;
  return path_key(a.path) < path_key(b.path);
}

void sort_plan(std::vector<PlanItem>& items) {
  if (items.size() < 2) return;
  struct Keyed {
    std::pair<int, long long> key;
    std::string lower;
    std::size_t index;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The index stands in for the item, so sorting swaps small records and leaves the items in
    // place.
    keyed.push_back({order_key(items[i]), path_key(items[i].path), i});
  }
  std::ranges::stable_sort(keyed, [](const Keyed& a, const Keyed& b) {
    return std::tie(a.key, a.lower) < std::tie(b.key, b.lower);
  });
  std::vector<PlanItem> sorted;
  sorted.reserve(items.size());
  // Each index occurs once in the sorted keys, so no item is read after it was moved from.
  for (const auto& k : keyed) sorted.push_back(std::move(items[k.index]));
  items = std::move(sorted);
}

}  // namespace qmrx::sync
