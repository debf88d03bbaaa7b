#pragma once
// A text of many megabytes that stays cheap to edit: its bytes live in one anonymous
// mapping with a gap where the last edit was. Typing at the gap costs only the typed
// bytes; an edit elsewhere first moves the gap there (one memmove of the distance); and
// when the gap runs out the mapping grows in place or moves by remapping its pages, so
// only the bytes after the gap are moved, never the whole text into a new block.
//
// Views returned by `range` and `view` stay valid until the next change or the next call
// of `range` or `view` (which may move the gap). Not safe to share between threads.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace qmrx {

class GapText {
 public:
  GapText() noexcept;
  explicit GapText(std::string_view text);
  GapText(const GapText& other);
  GapText(GapText&& other) noexcept;
  GapText& operator=(const GapText& other);
  GapText& operator=(GapText&& other) noexcept;
  GapText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  ~GapText();

  // Throws std::bad_alloc, leaving the text unchanged, when no memory can be mapped.
  void assign(std::string_view text);
  std::size_t size() const { return capacity_ - (gap_end_ - gap_start_); }
  bool empty() const { return size() == 0; }
  // The bytes mapped for the text and its gap.
  std::size_t capacity() const { return capacity_; }
  char operator[](std::size_t i) const { return data_[i < gap_start_ ? i : i + (gap_end_ - gap_start_)]; }

  // Replaces bytes [from, to) by `bytes`; the gap ends up after them. Throws std::bad_alloc,
  // leaving the text unchanged, when no memory can be mapped.
  void replace(std::size_t from, std::size_t to, std::string_view bytes);

  // Bytes [from, to) in one piece; a gap inside the range moves to its nearer end, so the
  // cost is at most the range's length.
  std::string_view range(std::size_t from, std::size_t to) const;
  // The whole text in one piece: for rare whole-text uses such as saving.
  std::string_view view() const { return range(0, size()); }
  // Bytes [from, to) as the pieces before and after the gap, without moving it.
  std::pair<std::string_view, std::string_view> pieces(std::size_t from, std::size_t to) const;
  std::string copy(std::size_t from, std::size_t to) const;
  std::string str() const { return copy(0, size()); }

  // Changes with every change, and differs between texts: two equal revisions mean the
  // same text in the same state.
  std::uint64_t revision() const { return revision_; }

  friend bool operator==(const GapText& text, std::string_view other);

 private:
  void move_gap(std::size_t to) const;
  // Makes the gap at least `bytes` long.
  void reserve_gap(std::size_t bytes);
  void release() noexcept;

  mutable char* data_ = nullptr;
  std::size_t capacity_ = 0;
  mutable std::size_t gap_start_ = 0;
  mutable std::size_t gap_end_ = 0;
  std::uint64_t revision_;
};

std::ostream& operator<<(std::ostream& out, const GapText& text);

}  // namespace qmrx
