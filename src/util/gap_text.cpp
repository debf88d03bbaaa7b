/*
 * Stores a text as two runs of bytes in one mapping, with the gap between them, so text offset i
 * lies at i before the gap and at i plus the gap's length from the gap on. An edit first makes
 * room, then places the gap over the removed bytes and copies the new ones into its start. Reading
 * in one piece may shift the gap, which is why const methods change the gap fields, while reading
 * in two pieces leaves it alone. An empty text may have no mapping at all, with all offsets 0.
 * Changes to the text take a new revision from a counter shared by all texts.
 */
#include "util/gap_text.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <new>
#include <ostream>

namespace qmrx {

namespace {

// Room for edits beyond the text: an eighth of it, so growing is rare on a long note
// without doubling its memory, and never less than enough for a long typing session.
constexpr std::size_t kMinRoom = 64 * 1024;

// One counter serves the whole process, so no two calls return the same number. Relaxed order is
// enough because only uniqueness matters, not the order of other memory.
std::uint64_t next_revision() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Rounds up to whole pages. With 4096-byte pages, 100000 bytes get 65536 of room, as an eighth is
// only 12500, and the 165536 become 41 pages, 167936 bytes.
std::size_t mapping_size_for(std::size_t bytes) {
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t wanted = bytes + std::max(bytes / 8, kMinRoom);
  return (wanted + page - 1) / page * page;
}

char* map_bytes(std::size_t size) {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return static_cast<char*>(p);
}

}  // namespace

GapText::GapText() noexcept : revision_(next_revision()) {}

GapText::GapText(std::string_view text) : GapText() { assign(text); }

// The copy is laid out afresh, with the text in one run and the gap behind it, and has its own
// revision although the bytes are equal.
GapText::GapText(const GapText& other) : GapText() {
  if (other.empty()) return;
  const std::size_t size = other.size();
  capacity_ = mapping_size_for(size);
  data_ = map_bytes(capacity_);
  const auto [before, after] = other.pieces(0, size);
  std::memcpy(data_, before.data(), before.size());
  if (!after.empty()) std::memcpy(data_ + before.size(), after.data(), after.size());
  gap_start_ = size;
  gap_end_ = capacity_;
}

// The revision travels with the bytes; the source is left empty and unmapped under a new revision,
// so it can't pass for the text it gave away.
GapText::GapText(GapText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      gap_start_(std::exchange(other.gap_start_, 0)),
      gap_end_(std::exchange(other.gap_end_, 0)),
      revision_(std::exchange(other.revision_, next_revision())) {}

GapText& GapText::operator=(const GapText& other) {
  // The copy is made before the old mapping is released, so a failed mapping leaves this text as
  // it was.
  if (this != &other) *this = GapText(other);
  return *this;
}

GapText& GapText::operator=(GapText&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    gap_start_ = std::exchange(other.gap_start_, 0);
    gap_end_ = std::exchange(other.gap_end_, 0);
    revision_ = std::exchange(other.revision_, next_revision());
  }
  return *this;
}

GapText::~GapText() { release(); }

void GapText::release() noexcept {
  if (data_ != nullptr) ::munmap(data_, capacity_);
  data_ = nullptr;
  capacity_ = gap_start_ = gap_end_ = 0;
}

void GapText::assign(std::string_view text) {
  // A view into this very mapping would be overwritten or unmapped while it is being read, so its
  // bytes are copied out first.
  if (data_ != nullptr && text.data() >= data_ && text.data() < data_ + capacity_) {
    assign(std::string(text));
    return;
  }
  if (text.empty()) {
    release();
  } else {
    const std::size_t wanted = mapping_size_for(text.size());
    // The mapping is kept when it fits without holding far more than the text needs.
    if (capacity_ < text.size() || capacity_ > 2 * wanted) {
      // Mapped before the old mapping is released: if this throws, the old text is still whole.
      char* fresh = map_bytes(wanted);
      release();
      data_ = fresh;
      capacity_ = wanted;
    }
    std::memcpy(data_, text.data(), text.size());
    gap_start_ = text.size();
    gap_end_ = capacity_;
  }
  revision_ = next_revision();
}

// Moves the gap to text offset `to` without changing its length or the text. With the gap at [4,
// 10) and `to` 2, bytes 2 and 3 go to 8 and 9 and the gap becomes [2, 8). Without a mapping, `to`
// can only be 0 and nothing is touched.
void GapText::move_gap(std::size_t to) const {
  const std::size_t gap = gap_end_ - gap_start_;
  if (to < gap_start_) {
    std::memmove(data_ + to + gap, data_ + to, gap_start_ - to);
  } else if (to > gap_start_) {
    std::memmove(data_ + gap_start_, data_ + gap_end_, to - gap_start_);
  }
  gap_start_ = to;
  gap_end_ = to + gap;
}

void GapText::reserve_gap(std::size_t bytes) {
  if (gap_end_ - gap_start_ >= bytes) return;
  // Larger than the present capacity, since the text plus `bytes` already exceeds the text plus
  // the gap.
  const std::size_t grown = mapping_size_for(size() + bytes);
  if (data_ == nullptr) {
    data_ = map_bytes(grown);
    capacity_ = grown;
    gap_start_ = 0;
    gap_end_ = grown;
    return;
  }
  // The kernel moves the pages, not their bytes; only the text after the gap moves up.
  void* p = ::mremap(data_, capacity_, grown, MREMAP_MAYMOVE);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(p);
  const std::size_t tail = capacity_ - gap_end_;
  // The tail must end at the mapping's end again; its old and new places can overlap, hence
  // memmove.
  std::memmove(data_ + grown - tail, data_ + gap_end_, tail);
  gap_end_ = grown - tail;
  capacity_ = grown;
}

void GapText::replace(std::size_t from, std::size_t to, std::string_view bytes) {
  assert(from <= to && to <= size());
  if (data_ != nullptr && bytes.data() >= data_ && bytes.data() < data_ + capacity_) {
    replace(from, to, std::string(bytes));
    return;
  }
  // Room first, so that a failed mapping leaves the text as it was.
  if (bytes.size() > to - from) reserve_gap(bytes.size() - (to - from));
  // The removed bytes join the gap; only the bytes between the gap and the edit move.
  if (to <= gap_start_) {
    // An edit before the gap: the gap moves to the edit's end, then its start drops to `from` to
    // swallow the removed bytes.
    move_gap(to);
    gap_start_ = from;
  } else if (from >= gap_start_) {
    move_gap(from);
    gap_end_ += to - from;
  } else {
    // The gap lies inside the edit, so both its ends just widen. With the gap at [5, 20),
    // replacing [3, 8) takes in bytes 3 and 4 before it and three after it, giving [3, 23).
    gap_end_ += to - gap_start_;
    gap_start_ = from;
  }
  // With nothing to insert, data_ may still be null, which memcpy must not be given.
  if (!bytes.empty()) std::memcpy(data_ + gap_start_, bytes.data(), bytes.size());
  gap_start_ += bytes.size();
  revision_ = next_revision();
}

std::string_view GapText::range(std::size_t from, std::size_t to) const {
  assert(from <= to && to <= size());
  if (from == to) return {};
  // Only a gap strictly inside the range splits it. For [8, 20) with the gap at 10, two bytes lie
  // before it and ten after, so it moves to 8 and the range then starts behind the gap.
  if (gap_start_ > from && gap_start_ < to) move_gap(gap_start_ - from <= to - gap_start_ ? from : to);
  const std::size_t at = gap_start_ <= from ? from + (gap_end_ - gap_start_) : from;
  return {data_ + at, to - from};
}

std::pair<std::string_view, std::string_view> GapText::pieces(std::size_t from, std::size_t to) const {
  assert(from <= to && to <= size());
  // A gap before the range gives `from`, putting everything in the second piece; a gap past it
  // gives `to`, putting everything in the first.
  const std::size_t split = std::clamp(gap_start_, from, to);
  const std::size_t gap = gap_end_ - gap_start_;
  std::string_view before = split > from ? std::string_view(data_ + from, split - from) : std::string_view();
  std::string_view after = to > split ? std::string_view(data_ + split + gap, to - split) : std::string_view();
  return {before, after};
}

std::string GapText::copy(std::size_t from, std::size_t to) const {
  const auto [before, after] = pieces(from, to);
  std::string out;
  out.reserve(to - from);
  out.append(before).append(after);
  return out;
}

bool operator==(const GapText& text, std::string_view other) {
  if (text.size() != other.size()) return false;
  const auto [before, after] = text.pieces(0, text.size());
  // The lengths are equal, so the prefix and the suffix together cover `other` exactly, without
  // overlap.
  return other.starts_with(before) && other.ends_with(after);
}

std::ostream& operator<<(std::ostream& out, const GapText& text) {
  const auto [before, after] = text.pieces(0, text.size());
  return out << before << after;
}

}  // namespace qmrx
