#include "sync/apply/conflict_diff.h"

#include <dtl/dtl.hpp>

#include <cstddef>
#include <span>
#include <unordered_map>
#include <utility>

namespace qmrx::sync {

namespace {

using LineId = std::uint32_t;

// Positions of matched lines: (index in the first list, index in the second).
using Matches = std::vector<std::pair<std::size_t, std::size_t>>;

// A longest common subsequence of two line lists, as matched positions in ascending order.
// Lines are numbered so the diff compares integers, and a line that the other list does not
// hold at all is left out before Myers runs: it can never be matched, and two notes with
// little in common then cost next to nothing.
Matches common_lines(std::span<const std::string_view> a, std::span<const std::string_view> b) {
  std::unordered_map<std::string_view, LineId> ids;
  ids.reserve(a.size() + b.size());
  std::vector<LineId> ids_a;
  std::vector<LineId> ids_b;
  ids_a.reserve(a.size());
  ids_b.reserve(b.size());
  std::vector<std::uint8_t> sides;  // bit 1: in a, bit 2: in b
  auto id_of = [&](std::string_view line, std::uint8_t side) {
    const auto [it, added] = ids.try_emplace(line, static_cast<LineId>(ids.size()));
    if (added) sides.push_back(0);
    sides[it->second] |= side;
    return it->second;
  };
  for (auto line : a) ids_a.push_back(id_of(line, 1));
  for (auto line : b) ids_b.push_back(id_of(line, 2));

  std::vector<LineId> kept_a;
  std::vector<LineId> kept_b;
  std::vector<std::size_t> at_a;
  std::vector<std::size_t> at_b;
  for (std::size_t i = 0; i < ids_a.size(); ++i) {
    if (sides[ids_a[i]] != 3) continue;
    kept_a.push_back(ids_a[i]);
    at_a.push_back(i);
  }
  for (std::size_t j = 0; j < ids_b.size(); ++j) {
    if (sides[ids_b[j]] != 3) continue;
    kept_b.push_back(ids_b[j]);
    at_b.push_back(j);
  }

  Matches matches;
  if (kept_a.empty() || kept_b.empty()) return matches;
  dtl::Diff<LineId, std::vector<LineId>> diff(kept_a, kept_b);
  diff.compose();
  std::size_t i = 0;
  std::size_t j = 0;
  for (const auto& [id, info] : diff.getSes().getSequence()) {
    (void)id;
    switch (info.type) {
      case dtl::SES_COMMON:
        matches.emplace_back(at_a[i++], at_b[j++]);
        break;
      case dtl::SES_DELETE:
        ++i;
        break;
      case dtl::SES_ADD:
        ++j;
        break;
    }
  }
  return matches;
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

  // A shared head and tail belong to every minimal diff; only the middle is compared.
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  const std::span<const std::string_view> mid_a(a.data() + head, a.size() - head - tail);
  const std::span<const std::string_view> mid_b(b.data() + head, b.size() - head - tail);

  std::vector<DiffLine> out;
  out.reserve(a.size() + b.size());
  for (std::size_t i = 0; i < head; ++i) out.push_back({DiffLineKind::Same, a[i]});

  // Between two matched lines lies one changed region: its removed lines, then its added ones.
  std::size_t i = 0;
  std::size_t j = 0;
  auto region_until = [&](std::size_t end_a, std::size_t end_b) {
    for (; i < end_a; ++i) out.push_back({DiffLineKind::Removed, mid_a[i]});
    for (; j < end_b; ++j) out.push_back({DiffLineKind::Added, mid_b[j]});
  };
  for (const auto& [match_a, match_b] : common_lines(mid_a, mid_b)) {
    region_until(match_a, match_b);
    out.push_back({DiffLineKind::Same, mid_a[i]});
    ++i;
    ++j;
  }
  region_until(mid_a.size(), mid_b.size());

  for (std::size_t k = a.size() - tail; k < a.size(); ++k) out.push_back({DiffLineKind::Same, a[k]});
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
