#include "sync/apply/conflict_diff.h"

#include <dtl/dtl.hpp>

#include <cstddef>
#include <span>
#include <unordered_map>

namespace qmrx::sync {

namespace {

using LineId = std::uint32_t;

// Removed and added lines of one changed region, written removed first.
struct Region {
  std::vector<std::string_view> removed;
  std::vector<std::string_view> added;

  void flush_into(std::vector<DiffLine>& out) {
    for (auto line : removed) out.push_back({DiffLineKind::Removed, line});
    for (auto line : added) out.push_back({DiffLineKind::Added, line});
    removed.clear();
    added.clear();
  }
};

// The middle parts, the lines between the shared head and tail, as numbers: the diff then
// compares integers instead of whole lines.
void number_lines(std::span<const std::string_view> a, std::span<const std::string_view> b, std::vector<LineId>& ids_a,
                  std::vector<LineId>& ids_b) {
  std::unordered_map<std::string_view, LineId> ids;
  ids.reserve(a.size() + b.size());
  auto id_of = [&](std::string_view line) { return ids.try_emplace(line, static_cast<LineId>(ids.size())).first->second; };
  ids_a.reserve(a.size());
  ids_b.reserve(b.size());
  for (auto line : a) ids_a.push_back(id_of(line));
  for (auto line : b) ids_b.push_back(id_of(line));
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, next - start));
    start = next;
  }
  return lines;
}

std::vector<DiffLine> line_diff(std::string_view first, std::string_view second) {
  const std::vector<std::string_view> a = split_lines(first);
  const std::vector<std::string_view> b = split_lines(second);

  // A shared head and tail belong to every minimal diff; only the middle goes to Myers.
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  const std::span<const std::string_view> mid_a(a.data() + head, a.size() - head - tail);
  const std::span<const std::string_view> mid_b(b.data() + head, b.size() - head - tail);

  std::vector<DiffLine> out;
  out.reserve(a.size() + b.size());
  for (std::size_t i = 0; i < head; ++i) out.push_back({DiffLineKind::Same, a[i]});

  Region region;
  if (mid_a.empty() || mid_b.empty()) {
    region.removed.assign(mid_a.begin(), mid_a.end());
    region.added.assign(mid_b.begin(), mid_b.end());
  } else {
    std::vector<LineId> ids_a;
    std::vector<LineId> ids_b;
    number_lines(mid_a, mid_b, ids_a, ids_b);
    dtl::Diff<LineId, std::vector<LineId>> diff(ids_a, ids_b);
    diff.compose();
    std::size_t i = 0;
    std::size_t j = 0;
    for (const auto& [id, info] : diff.getSes().getSequence()) {
      (void)id;
      switch (info.type) {
        case dtl::SES_COMMON:
          region.flush_into(out);
          out.push_back({DiffLineKind::Same, mid_a[i]});
          ++i;
          ++j;
          break;
        case dtl::SES_DELETE:
          region.removed.push_back(mid_a[i++]);
          break;
        case dtl::SES_ADD:
          region.added.push_back(mid_b[j++]);
          break;
      }
    }
  }
  region.flush_into(out);

  for (std::size_t i = a.size() - tail; i < a.size(); ++i) out.push_back({DiffLineKind::Same, a[i]});
  return out;
}

std::string conflict_diff_lines(std::string_view first, std::string_view second, std::string_view first_label,
                                std::string_view second_label) {
  const std::vector<DiffLine> lines = line_diff(first, second);
  std::string out;
  out.reserve(first.size() + second.size() / 8);

  // One side of a block: its lines exactly, with a line end supplied when the last lacks one.
  auto append_side = [&](std::size_t from, std::size_t to, DiffLineKind kind) {
    bool wrote = false;
    for (std::size_t k = from; k < to; ++k) {
      if (lines[k].kind != kind) continue;
      out += lines[k].text;
      wrote = true;
    }
    if (wrote && out.back() != '\n') out += '\n';
  };

  std::size_t k = 0;
  while (k < lines.size()) {
    if (lines[k].kind == DiffLineKind::Same) {
      out += lines[k++].text;
      continue;
    }
    const std::size_t start = k;
    while (k < lines.size() && lines[k].kind != DiffLineKind::Same) ++k;
    out += "<<<<<<< ";
    out += first_label;
    out += '\n';
    append_side(start, k, DiffLineKind::Removed);
    out += "=======\n";
    append_side(start, k, DiffLineKind::Added);
    out += ">>>>>>> ";
    out += second_label;
    out += '\n';
  }
  return out;
}

}  // namespace qmrx::sync
