#pragma once
// The file operations every writer of the notes folder goes through: decoding a note with
// its digest, the atomic write, the create-only write, the sweep of left-over temporary
// files and the program's own trash folder.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "util/error.h"

namespace qmrx::notes {

inline constexpr std::string_view kTempPrefix = ".qmrx-tmp-";
// A temporary file whose writer recorded its name before making it: the sweep leaves it to
// that writer's recovery, for which its presence tells that the final rename never happened.
inline constexpr std::string_view kRecordedTempPrefix = ".qmrx-tmp-rec-";

struct DecodedText {
  std::string text;
  std::string sha256;
  bool had_bom = false;
  bool lossy = false;
  bool operator==(const DecodedText&) const = default;
};

DecodedText decode_text(std::string_view bytes);
std::string encode_text(std::string_view text, bool had_bom);

// Reads only a regular file: a link, FIFO, socket or device node in its place is an
// error, found without blocking.
Result<std::string> read_file_bytes(const std::filesystem::path& path);
Result<DecodedText> read_text_file(const std::filesystem::path& path);

// ".qmrx-tmp-" and 32 random hexadecimal digits.
std::string temp_file_name();

// The modification time a written file is given. `Settled` sets it this far back while the
// file is still under its temporary name: any later write, by whatever program, stamps a
// newer time (even where times have a two-second grain), so a scan that finds this time
// unchanged may trust a digest of what was written at once, where a file written "now"
// could be written again within the same clock tick without its time changing.
enum class FileTime : bool { Now, Settled };
inline constexpr std::chrono::seconds kSettledFileAge{3};

// Readers see the old content or the new one, never a mix; the file keeps its mode.
Result<void> atomic_write(const std::filesystem::path& target, std::string_view bytes,
                          FileTime time = FileTime::Now);
// The same, but the file gets mode 0600 whatever it had: for files that may hold secrets.
Result<void> atomic_write_private(const std::filesystem::path& target, std::string_view bytes);
// A new file written like `atomic_write`, whose final rename never replaces: an error
// with EEXIST when anything holds the name by then, the file left as it was.
Result<void> write_new_file(const std::filesystem::path& target, std::string_view bytes,
                            FileTime time = FileTime::Now);
// The two halves of a write, for a writer that records between them that the file is
// complete: `stage_file` leaves the whole content, flushed, under `temp` (which must not
// exist; removed again on failure) with `target`'s mode when it exists; `commit_staged`
// renames it into place, never over an existing name unless `replace`, and leaves `temp`
// where it is when that fails.
Result<void> stage_file(const std::filesystem::path& temp, const std::filesystem::path& target,
                        std::string_view bytes, FileTime time = FileTime::Now);
Result<void> commit_staged(const std::filesystem::path& temp, const std::filesystem::path& target, bool replace);
// Fails when anything exists under the name; removes its partial file on a failed write.
Result<void> create_new_file(const std::filesystem::path& path, std::string_view bytes);

// Removes what interrupted writes left: every regular file below `folder` whose name starts
// with ".qmrx-tmp-", except the recorded ones (".qmrx-tmp-rec-"). With `lock`, each removal
// is made holding it, so that a write still in progress under the lock ends (renaming its
// file away) first.
void remove_temp_files(const std::filesystem::path& folder, std::mutex* lock = nullptr);
// The same on a thread of its own: every reader of the folder ignores these names, so
// nothing needs to wait for it. `done` runs on that thread when it has ended.
void remove_temp_files_in_background(std::filesystem::path folder, std::shared_ptr<std::mutex> lock,
                                     std::function<void()> done = {});

Result<std::filesystem::path> move_to_trash_folder(const std::filesystem::path& trash, std::string_view relative,
                                                   const std::filesystem::path& source);
// The same with the time folder's name given, for callers that fix the time.
Result<std::filesystem::path> move_to_trash_folder(const std::filesystem::path& trash, std::string_view relative,
                                                   const std::filesystem::path& source, std::string_view timestamp);

}  // namespace qmrx::notes
