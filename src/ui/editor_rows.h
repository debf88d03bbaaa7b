#pragma once
// The editor's visual rows: each line of the buffer wraps into one or more rows. Lines are
// laid out only when asked for (the visible ones); the others count an estimate from their
// length, so scrolling a note of many megabytes never lays out all of it. A Fenwick tree
// over the per-line row counts maps rows to lines and back in logarithmic time.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "ui/text_buffer.h"
#include "ui/text_layout.h"

namespace qmrx::ui {

class EditorRows {
 public:
  // Settings of the layout; a change drops every laid-out line.
  struct Metrics {
    float wrap_width = 0.0f;  // 0: no wrapping
    float narrow = 8.0f;      // advance of an ASCII digit, for estimates
    float wide = 16.0f;       // advance of a Chinese character, for estimates
    const void* font = nullptr;
    float font_size = 0.0f;
    bool operator==(const Metrics&) const = default;
  };

  // Follows the buffer's edits since the last call and the metrics of this frame.
  void update(TextBuffer& buffer, const Metrics& metrics);

  // Row starts (byte offsets inside the line) of `line`, laid out now when not cached.
  const std::vector<std::uint32_t>& rows(const TextBuffer& buffer, std::size_t line, const GlyphWidth& width);

  const Metrics& metrics() const { return metrics_; }
  std::size_t total_rows() const { return total_; }
  // The first row of `line`.
  std::size_t first_row(std::size_t line) const;
  // The line that holds `row`, and the row's index inside it.
  std::pair<std::size_t, std::size_t> line_of_row(std::size_t row) const;
  // The widest line by estimate, for the sideways scroll range without wrapping.
  float widest_estimate() const { return widest_; }

 private:
  std::uint32_t estimate(const TextBuffer& buffer, std::size_t line) const;
  void rebuild_tree();
  void add(std::size_t line, std::int64_t delta);
  void recompute_widest(const TextBuffer& buffer);

  Metrics metrics_;
  std::vector<std::uint32_t> counts_;
  std::vector<std::int64_t> tree_;  // Fenwick tree over counts_, 1-based
  std::vector<bool> measured_;
  std::unordered_map<std::size_t, std::vector<std::uint32_t>> cache_;
  std::size_t total_ = 0;
  float widest_ = 0.0f;
  bool initialised_ = false;
};

}  // namespace qmrx::ui
