/*
 * Tracks how many screen rows each line of a note takes, so a row number can be turned into a line
 * and back without laying out the whole note. Lines start with an estimate from their byte and
 * character counts, and rows() replaces it with the real count when a line is laid out. The counts
 * feed a binary indexed tree, which gives row sums and searches in logarithmic time. Call update()
 * after the buffer changes and before the queries, since the counts, the measured flags and the
 * cache all go by line number.
 */
#include "ui/editor_rows.h"

#include <algorithm>
#include <cmath>

namespace qmrx::ui {

namespace {

// Laid-out lines kept at once; far more than a screen holds.
constexpr std::size_t kMaxCachedLines = 8192;

}  // namespace

// A three-byte character has two bytes more than its one character, so half the excess is the
// number of wide ones: 14 bytes in 10 characters give 2. With widths 8 and 16 that is 8 * 8 + 2 *
// 16 = 96, or 2 rows at a wrap width of 50.
std::uint32_t EditorRows::estimate(const TextBuffer& buffer, std::size_t line) const {
  if (metrics_.wrap_width <= 0.0f) return 1;
  const std::size_t bytes = buffer.line_end(line) - buffer.line_start(line);
  const std::size_t chars = buffer.line_char_count(line);
  // Most characters beyond ASCII in a note are three-byte Chinese characters.
  const std::size_t wide = (bytes - chars) / 2;
  const float width = static_cast<float>(chars - std::min(wide, chars)) * metrics_.narrow +
                      static_cast<float>(wide) * metrics_.wide;
  return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::ceil(width / metrics_.wrap_width)));
}

void EditorRows::rebuild_tree() {
  const std::size_t n = counts_.size();
  tree_.assign(n + 1, 0);
  total_ = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    tree_[i] += counts_[i - 1];
    total_ += counts_[i - 1];
    // The added term is the lowest set bit of i: 6 gives 2, so its parent is 8. Passing each
    // finished sum upward builds the tree in one pass.
    const std::size_t parent = i + (i & (~i + 1));
    if (parent <= n) tree_[parent] += tree_[i];
  }
}

void EditorRows::add(std::size_t line, std::int64_t delta) {
  for (std::size_t i = line + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
  total_ = static_cast<std::size_t>(static_cast<std::int64_t>(total_) + delta);
}

// Matters only without wrapping; with it the widest line stays 0.
void EditorRows::recompute_widest(const TextBuffer& buffer) {
  widest_ = 0.0f;
  if (metrics_.wrap_width > 0.0f) return;
  for (std::size_t line = 0; line < buffer.line_count(); ++line) {
    const std::size_t bytes = buffer.line_end(line) - buffer.line_start(line);
    if (static_cast<float>(bytes) * metrics_.wide < widest_) continue;  // cannot be wider
    const std::size_t chars = buffer.line_char_count(line);
    const std::size_t wide = std::min((bytes - chars) / 2, chars);
    widest_ = std::max(widest_, static_cast<float>(chars - wide) * metrics_.narrow + static_cast<float>(wide) * metrics_.wide);
  }
}

void EditorRows::update(TextBuffer& buffer, const Metrics& metrics) {
  TextBuffer::LineEdits edits = buffer.take_line_edits();
  // New metrics make every estimate and cached layout void, so everything starts over.
  if (!initialised_ || edits.reset || !(metrics == metrics_)) {
    initialised_ = true;
    metrics_ = metrics;
    cache_.clear();
    counts_.resize(buffer.line_count());
    measured_.assign(buffer.line_count(), false);
    for (std::size_t line = 0; line < counts_.size(); ++line) counts_[line] = estimate(buffer, line);
    rebuild_tree();
    recompute_widest(buffer);
    return;
  }
  if (edits.edits.empty()) return;
  bool count_changed = false;
  for (const auto& edit : edits.edits) {
    const auto first = static_cast<std::ptrdiff_t>(edit.first);
    const std::size_t old_n = edit.old_last - edit.first + 1;
    const std::size_t new_n = edit.new_last - edit.first + 1;
    if (old_n == new_n) {
      for (std::size_t i = 0; i < new_n; ++i) {
        measured_[edit.first + i] = false;
        cache_.erase(edit.first + i);
      }
    } else {
      count_changed = true;
      counts_.erase(counts_.begin() + first, counts_.begin() + first + static_cast<std::ptrdiff_t>(old_n));
      // The 1 is a placeholder; these lines are marked unmeasured and get their estimate below.
      counts_.insert(counts_.begin() + first, new_n, 1);
      measured_.erase(measured_.begin() + first, measured_.begin() + first + static_cast<std::ptrdiff_t>(old_n));
      measured_.insert(measured_.begin() + first, new_n, false);
    }
  }
  // Estimates for every line an edit touched (in the final numbering, lines whose entries
  // are unmeasured and uncached are exactly those).
  if (count_changed) {
    // Cached layouts are keyed by line number, and the lines after the edit have moved.
    cache_.clear();
    for (std::size_t line = 0; line < counts_.size(); ++line) {
      if (!measured_[line]) counts_[line] = estimate(buffer, line);
    }
    rebuild_tree();
  } else {
    for (const auto& edit : edits.edits) {
      for (std::size_t line = edit.first; line <= edit.new_last; ++line) {
        const std::uint32_t e = estimate(buffer, line);
        // Adding the difference makes a line covered by two edits harmless: the second time it is
        // 0.
        add(line, static_cast<std::int64_t>(e) - counts_[line]);
        counts_[line] = e;
      }
    }
  }
  recompute_widest(buffer);
}

// Lays a line out on first use and corrects its count, so later lines may start at another row
// afterwards. The returned reference points into the cache and ends when a later call empties it.
const std::vector<std::uint32_t>& EditorRows::rows(const TextBuffer& buffer, std::size_t line, const GlyphWidth& width) {
  if (auto it = cache_.find(line); it != cache_.end()) return it->second;
  if (cache_.size() >= kMaxCachedLines) cache_.clear();
  const float wrap = metrics_.wrap_width > 0.0f ? metrics_.wrap_width : 0.0f;
  std::vector<std::uint32_t> rows = wrap_rows(buffer.line_text(line), wrap, width);
  const auto count = static_cast<std::uint32_t>(rows.size());
  if (count != counts_[line]) {
    add(line, static_cast<std::int64_t>(count) - counts_[line]);
    counts_[line] = count;
  }
  measured_[line] = true;
  return cache_.emplace(line, std::move(rows)).first->second;
}

std::size_t EditorRows::first_row(std::size_t line) const {
  std::int64_t sum = 0;
  for (std::size_t i = std::min(line, counts_.size()); i > 0; i -= i & (~i + 1)) sum += tree_[i];
  return static_cast<std::size_t>(sum);
}

std::pair<std::size_t, std::size_t> EditorRows::line_of_row(std::size_t row) const {
  if (counts_.empty()) return {0, 0};
  // A row past the end gives the last row of the last line.
  if (row >= total_) {
    const std::size_t last = counts_.size() - 1;
    return {last, counts_[last] - 1};
  }
  // The largest prefix of lines whose rows all lie before `row`.
  std::size_t pos = 0;
  std::int64_t remaining = static_cast<std::int64_t>(row);
  std::size_t step = 1;
  while (step * 2 < tree_.size()) step *= 2;
  for (; step > 0; step /= 2) {
    if (pos + step < tree_.size() && tree_[pos + step] <= remaining) {
      pos += step;
      remaining -= tree_[pos];
    }
  }
  return {pos, static_cast<std::size_t>(remaining)};
}

}  // namespace qmrx::ui
