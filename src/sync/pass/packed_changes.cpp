/*
 * Keeps pages of Drive changes in memory as compact byte strings and replays them in order to two
 * callbacks, one for removed ids and one for kept items. Each change starts with two bytes of
 * flags that say what follows. The fields carry no tags of their own, so pack and unpack must
 * handle them in exactly the same order; a field added to one and not the other would shift
 * everything after it.
 */
#include "sync/pass/packed_changes.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "sync/google_drive/remote_item_conversion.h"

namespace qmrx::sync {

namespace gd = google_drive;

namespace {

// Which fields a packed change holds, in this order after its flags.
enum Flag : std::uint16_t {
  // A removed change holds just an id after its flags. The folder and trashed bits are the values
  // themselves, and the bits from kParent on tell that an optional field was written.
  kRemoved = 1 << 0,
  kFolder = 1 << 1,
  kTrashed = 1 << 2,
  kParent = 1 << 3,
  kMd5 = 1 << 4,
  kSize = 1 << 5,
  kVersion = 1 << 6,
  kModified = 1 << 7,
  kAppUid = 1 << 8,
  kDevice = 1 << 9,
  kCreated = 1 << 10,
  kKeptTwin = 1 << 11,
};

// Appends to a string it does not own, which must outlive it.
class Packer {
 public:
  explicit Packer(std::string& out) : out_(out) {}

  void flags(std::uint16_t value) { raw(&value, sizeof value); }
  void text(std::string_view value) {
    // The length in 7-bit groups, low group first.
    std::size_t n = value.size();
    // A length of 300 is written as 0xAC 0x02: the low seven bits, 44, with the high bit set for
    // "more follows", then 300 >> 7 = 2. The loop runs at least once, so empty text still gets its
    // one zero byte.
    do {
      const auto group = static_cast<unsigned char>(n & 0x7f);
      n >>= 7;
      out_.push_back(static_cast<char>(n != 0 ? group | 0x80 : group));
    } while (n != 0);
    out_.append(value);
  }
  void number(std::int64_t value) { raw(&value, sizeof value); }
  void text_if(const std::optional<std::string>& value) {
    if (value) text(*value);
  }
  void number_if(const std::optional<std::int64_t>& value) {
    if (value) number(*value);
  }

 private:
  // Numbers go out in the machine's own byte order, which suits a buffer read back only in the
  // same process.
  void raw(const void* bytes, std::size_t size) { out_.append(static_cast<const char*>(bytes), size); }
  std::string& out_;
};

// Reads what `Packer` wrote; the buffer is this process's own, so it is trusted.
class Unpacker {
 public:
  explicit Unpacker(std::string_view in) : in_(in) {}

  bool done() const { return in_.empty(); }
  std::uint16_t flags() {
    std::uint16_t value = 0;
    raw(&value, sizeof value);
    return value;
  }
  // The result points into the packed page, so it is valid only as long as that page is. Reading
  // 0xAC 0x02 gives 44 + (2 << 7) = 300.
  std::string_view text() {
    std::size_t n = 0;
    for (int shift = 0;; shift += 7) {
      const auto group = static_cast<unsigned char>(in_.front());
      in_.remove_prefix(1);
      n |= static_cast<std::size_t>(group & 0x7f) << shift;
      if ((group & 0x80) == 0) break;
    }
    const std::string_view value = in_.substr(0, n);
    in_.remove_prefix(n);
    return value;
  }
  std::int64_t number() {
    std::int64_t value = 0;
    raw(&value, sizeof value);
    return value;
  }
  void text_if(bool present, std::optional<std::string>& into) {
    if (present) {
      into.emplace(text());
    } else {
      // The item is reused from one change to the next, so an absent field must be cleared or it
      // would keep the previous item's value.
      into.reset();
    }
  }
  void number_if(bool present, std::optional<std::int64_t>& into) {
    into = present ? std::optional<std::int64_t>(number()) : std::nullopt;
  }

 private:
  void raw(void* bytes, std::size_t size) {
    // Copied bytewise because a number can start at any offset in the page, aligned or not.
    std::memcpy(bytes, in_.data(), size);
    in_.remove_prefix(size);
  }
  std::string_view in_;
};

// The flags follow whether an optional is set, not what it holds, so an empty string stays
// distinct from an absent one.
void pack(Packer& out, const RemoteItem& item) {
  std::uint16_t flags = 0;
  if (item.is_folder) flags |= kFolder;
  if (item.trashed) flags |= kTrashed;
  if (item.parent_id) flags |= kParent;
  if (item.md5) flags |= kMd5;
  if (item.size) flags |= kSize;
  if (item.version) flags |= kVersion;
  if (item.modified) flags |= kModified;
  if (item.app_uid) flags |= kAppUid;
  if (item.device) flags |= kDevice;
  if (item.created) flags |= kCreated;
  if (item.kept_twin) flags |= kKeptTwin;
  out.flags(flags);
  out.text(item.id);
  out.text(item.name);
  out.text(item.mime);
  out.text_if(item.parent_id);
  out.text_if(item.md5);
  out.number_if(item.size);
  out.number_if(item.version);
  out.text_if(item.modified);
  out.text_if(item.app_uid);
  out.text_if(item.device);
  out.text_if(item.created);
  out.text_if(item.kept_twin);
}

// The flags were already taken from the buffer by for_each, which needs them to tell a removal
// from an item.
void unpack(Unpacker& in, std::uint16_t flags, RemoteItem& item) {
  item.is_folder = (flags & kFolder) != 0;
  item.trashed = (flags & kTrashed) != 0;
  item.id = in.text();
  item.name = in.text();
  item.mime = in.text();
  in.text_if((flags & kParent) != 0, item.parent_id);
  in.text_if((flags & kMd5) != 0, item.md5);
  in.number_if((flags & kSize) != 0, item.size);
  in.number_if((flags & kVersion) != 0, item.version);
  in.text_if((flags & kModified) != 0, item.modified);
  in.text_if((flags & kAppUid) != 0, item.app_uid);
  in.text_if((flags & kDevice) != 0, item.device);
  in.text_if((flags & kCreated) != 0, item.created);
  in.text_if((flags & kKeptTwin) != 0, item.kept_twin);
}

}  // namespace

void PackedChanges::add_page(const std::vector<gd::Change>& changes) {
  if (changes.empty()) return;
  // Packed into a buffer that grows, then kept in one of the exact size.
  std::string packed;
  Packer out(packed);
  for (const gd::Change& change : changes) {
    // A change that carries no file record leaves nothing to store, so it is kept as a removal
    // too.
    if (change.removed || !change.file) {
      out.flags(kRemoved);
      out.text(change.fileId);
    } else {
      pack(out, gd::remote_item_from_drive_file(*change.file));
    }
  }
  pages_.emplace_back(packed.data(), packed.size());
  count_ += changes.size();
}

Result<void> PackedChanges::for_each(const std::function<Result<void>(std::string_view id)>& removed,
                                     const std::function<Result<void>(const RemoteItem& item)>& kept) const {
  // One item serves the whole replay, so a callback must copy what it wants to keep after it
  // returns.
  RemoteItem item;
  for (const std::string& page : pages_) {
    Unpacker in(page);
    while (!in.done()) {
      const std::uint16_t flags = in.flags();
      if ((flags & kRemoved) != 0) {
        // The first failing callback ends the replay with its error; the changes handed out before
        // it are not undone here.
        if (auto r = removed(in.text()); !r) return r;
        continue;
      }
      unpack(in, flags, item);
      if (auto r = kept(item); !r) return r;
    }
  }
  return {};
}

}  // namespace qmrx::sync
