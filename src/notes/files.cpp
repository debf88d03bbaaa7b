/*
 * Gives every write a temporary file, a flush and a rename, so that a reader or a crash meets
 * whole content under the target's name. atomic_write, atomic_write_private and write_new_file run
 * that sequence in one call, while stage_file and commit_staged split it at the rename;
 * create_new_file alone writes directly under the final name. Reads check the opened descriptor
 * and decode_text takes the digest from the raw bytes, which is what encode_text produces again.
 * Moves to the trash rename where possible and copy otherwise. Apart from the sweep of temporary
 * files nothing here locks, so callers must serialise their own writes.
 */
#include "notes/files.h"

#include <fcntl.h>
#include <pthread.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>

#include "notes/paths.h"
#include "util/fs.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/time.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace qmrx::notes {
namespace stdfs = std::filesystem;
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

Result<void> create_parent_dirs(const stdfs::path& path) {
  const auto parent = path.parent_path();
  // A bare file name has no parent; it lies in the working directory, so there is nothing to
  // create.
  if (parent.empty()) return {};
  std::error_code ec;
  stdfs::create_directories(parent, ec);
  if (ec) return fail(Error::system(ec));
  return {};
}

// Sets a file's access and modification times back to a settled age.
Result<void> settle_time(int fd) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  now.tv_sec -= kSettledFileAge.count();
  const timespec times[2] = {now, now};
  if (::futimens(fd, times) != 0) return fail_errno(errno);
  return {};
}

// Writes, flushes to the disk and closes; the descriptor is closed on every path.
Result<void> write_and_sync(int fd, std::string_view bytes, FileTime time = FileTime::Now) {
  // The first failure is the one returned: each later step runs or reports only while `written`
  // still holds success, but close is called regardless.
  auto written = fs::write_all(fd, bytes);
  // The time is set after the last write, which would stamp a new one, and before fsync, so that
  // the flush covers it too.
  if (written && time == FileTime::Settled) written = settle_time(fd);
  if (written && ::fsync(fd) != 0) written = fail_errno(errno);
  if (::close(fd) != 0 && written) written = fail_errno(errno);
  return written;
}

// Gives the permission bits with setuid, setgid and sticky but without the file type: 0100644
// becomes 0644. A failed stat counts as no file, and a link reports the mode of what it points to.
std::optional<mode_t> existing_mode(const stdfs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mode & 07777;
}

enum class Replace : bool { No, Yes };

// Writes the complete content under `temp` and removes that file again if a step after its
// creation fails. The mode is the forced one, else the target's, else 0666 less the umask (0644
// under umask 022).
Result<void> stage_with_mode(const stdfs::path& temp, const stdfs::path& target, std::string_view bytes,
                             std::optional<mode_t> forced_mode, FileTime time) {
  if (auto made = create_parent_dirs(temp); !made) return made;
  const auto mode = forced_mode ? forced_mode : existing_mode(target);
  // O_EXCL makes an existing `temp` an error, so the unlinks below can only hit a file made by
  // this call.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666));
  if (fd < 0) return fail_errno(errno);
  // The creation mode is filtered by the umask; an existing file's mode is kept exactly.
  if (mode && ::fchmod(fd, *mode) != 0) {
    // close and unlink may overwrite errno, so it is saved first.
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return fail_errno(err);
  }
  if (auto written = write_and_sync(fd, bytes, time); !written) {
    ::unlink(temp.c_str());
    return written;
  }
  return {};
}

// Puts the finished file in place in one step; both paths must be on the same file system. On
// failure `temp` stays, and the caller decides whether to delete it.
Result<void> commit_renaming(const stdfs::path& temp, const stdfs::path& target, Replace replace) {
  if (replace == Replace::No) {
    if (auto renamed = fs::rename_no_replace(temp, target); !renamed) return renamed;
  } else if (::rename(temp.c_str(), target.c_str()) != 0) {
    return fail_errno(errno);
  }
  // The new name is an entry of the folder, which flushing the file does not cover, so the folder
  // is synced after the rename.
  fs::sync_directory(target.parent_path());
  // A rename between two folders changes both of them.
  if (temp.parent_path() != target.parent_path()) fs::sync_directory(temp.parent_path());
  return {};
}

Result<void> atomic_write_with_mode(const stdfs::path& target, std::string_view bytes,
                                    std::optional<mode_t> forced_mode, Replace replace = Replace::Yes,
                                    FileTime time = FileTime::Now) {
  const auto parent = target.parent_path();
  // The temporary file goes beside the target, which keeps the rename within one folder, so a path
  // without a parent is refused.
  if (parent.empty()) return fail(fmt::format("no parent directory for {}", fs::display(target)));
  const auto writing = [&](Error error) {
    return fail(std::move(error).context(fmt::format("writing {}", fs::display(target))));
  };
  if (auto made = create_parent_dirs(target); !made) return writing(std::move(made.error()));
  const stdfs::path temp = parent / temp_file_name();
  if (auto staged = stage_with_mode(temp, target, bytes, forced_mode, time); !staged) {
    return writing(std::move(staged.error()));
  }
  // Only a failed rename needs the unlink here; stage_with_mode cleans up after itself.
  if (auto renamed = commit_renaming(temp, target, replace); !renamed) {
    ::unlink(temp.c_str());
    return writing(std::move(renamed.error()));
  }
  return {};
}

// Flushes a file's content to the disk.
Result<void> sync_file(const stdfs::path& path) {
  // A read-only descriptor is enough for fsync, and O_NOFOLLOW makes a link in the final place an
  // error.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail_errno(errno);
  const int synced = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (synced != 0) return fail_errno(err);
  return {};
}

}  // namespace

// The digest covers the bytes as stored, mark included, so it can be compared with that of the
// file on disk. The bytes EF BB BF 61 give the text "a", had_bom true and the digest of all four
// bytes.
DecodedText decode_text(std::string_view bytes) {
  DecodedText decoded;
  decoded.sha256 = sha256_hex(bytes);
  if (bytes.starts_with(kBom)) {
    bytes.remove_prefix(kBom.size());
    decoded.had_bom = true;
  }
  if (utf8::is_valid(bytes)) {
    decoded.text = std::string(bytes);
  } else {
    // Invalid bytes are replaced, so encoding this text again does not restore the original file.
    decoded.text = utf8::decode_lossy(bytes, &decoded.lossy);
  }
  return decoded;
}

std::string encode_text(std::string_view text, bool had_bom) {
  std::string bytes;
  bytes.reserve(text.size() + (had_bom ? kBom.size() : 0));
  if (had_bom) bytes += kBom;
  bytes += text;
  return bytes;
}

// The type is checked with fstat on the open descriptor, so the file that was checked is the file
// that is read, even if the path is replaced in between.
Result<std::string> read_file_bytes(const stdfs::path& path) {
  // Non-blocking and without following a final link, so a FIFO, socket or device node in
  // its place is refused rather than waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail_errno(errno);
  std::string bytes;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail_errno(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("not a regular file");
  }
  // The size only saves reallocations; the loop reads until end of file, so a file that grows or
  // shrinks meanwhile is still handled.
  if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  bool blocking = false;
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // A regular file does not block; the flag is cleared only for one that says otherwise.
      if (errno == EAGAIN && !blocking) {
        // The switch to blocking happens once; a second EAGAIN is returned as an error instead of
        // looping.
        blocking = true;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        continue;
      }
      const int err = errno;
      ::close(fd);
      return fail_errno(err);
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

Result<DecodedText> read_text_file(const stdfs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return fail(std::move(bytes.error()).context(fmt::format("reading {}", fs::display(path))));
  return decode_text(*bytes);
}

// The digits after the prefix are hexadecimal and cannot begin with "rec-", so the sweep never
// takes such a name for a recorded one.
std::string temp_file_name() { return std::string(kTempPrefix) + uuid_v4_simple(); }

Result<void> atomic_write(const stdfs::path& target, std::string_view bytes, FileTime time) {
  return atomic_write_with_mode(target, bytes, std::nullopt, Replace::Yes, time);
}

// The mode is set on the temporary file before its first byte is written, so the content is at no
// time readable under a wider mode.
Result<void> atomic_write_private(const stdfs::path& target, std::string_view bytes) {
  return atomic_write_with_mode(target, bytes, 0600);
}

Result<void> write_new_file(const stdfs::path& target, std::string_view bytes, FileTime time) {
  return atomic_write_with_mode(target, bytes, std::nullopt, Replace::No, time);
}

Result<void> stage_file(const stdfs::path& temp, const stdfs::path& target, std::string_view bytes, FileTime time) {
  auto staged = stage_with_mode(temp, target, bytes, std::nullopt, time);
  if (!staged) return fail(std::move(staged.error()).context(fmt::format("writing {}", fs::display(target))));
  return {};
}

Result<void> commit_staged(const stdfs::path& temp, const stdfs::path& target, bool replace) {
  auto renamed = commit_renaming(temp, target, replace ? Replace::Yes : Replace::No);
  if (!renamed) return fail(std::move(renamed.error()).context(fmt::format("writing {}", fs::display(target))));
  return {};
}

// O_EXCL checks and creates in one step, so of two callers creating the same name only one
// succeeds.
Result<void> create_new_file(const stdfs::path& path, std::string_view bytes) {
  if (auto made = create_parent_dirs(path); !made) return made;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(Error::system(errno).context(fmt::format("creating {}", fs::display(path))));
  if (auto written = write_and_sync(fd, bytes); !written) {
    // A half-written new file would pass for a complete note.
    ::unlink(path.c_str());
    return written;
  }
  return {};
}

void remove_temp_files(const stdfs::path& folder, std::mutex* lock) {
  std::error_code ec;
  stdfs::recursive_directory_iterator it(folder, stdfs::directory_options::skip_permission_denied, ec);
  // A failed step of the walk ends the sweep quietly; the separate status_ec below keeps one
  // unreadable entry from doing so.
  for (; !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code status_ec;
    // is_regular_file follows links, so links need the second test to be left alone.
    if (!it->is_regular_file(status_ec) || it->is_symlink(status_ec)) continue;
    const std::string name = utf8::decode_lossy(it->path().filename().native());
    if (name.starts_with(kTempPrefix) && !name.starts_with(kRecordedTempPrefix)) {
      std::unique_lock<std::mutex> guard;
      // The lock is taken anew for each file, so a writer waits for one removal at most, not for
      // the whole walk. If the writer has renamed its file by then, remove finds nothing, which is
      // no error.
      if (lock != nullptr) guard = std::unique_lock(*lock);
      std::error_code ignored;
      stdfs::remove(it->path(), ignored);
    }
  }
}

void remove_temp_files_in_background(stdfs::path folder, std::shared_ptr<std::mutex> lock, std::function<void()> done) {
  try {
    // The thread is detached and may outlive the caller, so it owns the path and a share of the
    // mutex.
    std::thread([folder = std::move(folder), lock = std::move(lock), done = std::move(done)] {
      ::pthread_setname_np(::pthread_self(), "temp-sweep");
      remove_temp_files(folder, lock.get());
      if (done) done();
    }).detach();
  } catch (const std::system_error& e) {
    log::get(log::target::app)->error("spawn temporary file sweep: {}", e.what());
    std::abort();
  }
}

namespace {

// Nothing is at `destination`, and no file or link of an earlier deletion holds the place of
// a folder on its way there below `time_folder` (a note "work" trashed in the same second as
// a later "work/a.txt").
bool free_in_trash(const stdfs::path& time_folder, const stdfs::path& destination) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link also counts as taken.
  if (stdfs::exists(stdfs::symlink_status(destination, ec))) return false;
  // Climbs from the destination's parent up to the time folder: for "T/work/a.txt" below "T" it
  // checks "T/work", and a file there would make creating the folder fail.
  for (auto folder = destination.parent_path(); folder != time_folder && folder.has_relative_path();
       folder = folder.parent_path()) {
    const auto status = stdfs::symlink_status(folder, ec);
    if (stdfs::exists(status) && !stdfs::is_directory(status)) return false;
  }
  return true;
}

}  // namespace

Result<stdfs::path> move_to_trash_folder(const stdfs::path& trash, std::string_view relative,
                                         const stdfs::path& source) {
  return move_to_trash_folder(trash, relative, source, file_name_timestamp());
}

Result<stdfs::path> move_to_trash_folder(const stdfs::path& trash, std::string_view relative,
                                         const stdfs::path& source, std::string_view timestamp) {
  stdfs::path time_folder = trash / std::string(timestamp);
  // If the timestamp "S" is taken for this path, "S_2" is tried, then "S_3"; the relative path
  // below it stays the same.
  for (int n = 2; !free_in_trash(time_folder, join_segments(time_folder, relative)); ++n) {
    time_folder = trash / fmt::format("{}_{}", timestamp, n);
  }
  const stdfs::path destination = join_segments(time_folder, relative);
  if (auto made = create_parent_dirs(destination); !made) return fail(std::move(made.error()));
  // The rename refuses to replace, as the name may have been taken since the check. Any failure,
  // not just a different file system, leads to the copy below.
  if (fs::rename_no_replace(source, destination)) return destination;

  std::error_code ec;
  const auto status = stdfs::symlink_status(source, ec);
  if (!ec && stdfs::is_directory(status)) {
    return fail(fmt::format("cannot move folder {} to trash", fs::display(source)));
  }
  // Links are copied as links, and without an overwrite option an existing destination is an
  // error.
  stdfs::copy(source, destination, stdfs::copy_options::copy_symlinks, ec);
  if (ec) return fail(Error::system(ec));
  // On another file system: the copy reaches the disk before the original goes.
  if (!ec && stdfs::is_regular_file(status)) {
    if (auto synced = sync_file(destination); !synced) {
      return fail(std::move(synced.error()).context(fmt::format("writing {}", fs::display(destination))));
    }
    fs::sync_directory(destination.parent_path());
  }
  // The source goes last, so each earlier failure leaves it in place.
  stdfs::remove(source, ec);
  if (ec) return fail(Error::system(ec));
  return destination;
}

}  // namespace qmrx::notes
