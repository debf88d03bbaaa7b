/*
 * Tests the file layer under the notes against a real file system: decoding and encoding text,
 * guarded reads, the different ways of writing, the sweep of temporary files and the move to the
 * trash. Each test that touches the disk works in its own TempDir. Failures are provoked with real
 * means, such as FIFOs, folder permissions and a file-size limit, and process-wide or folder state
 * is put back before the assertions that could leave the test early. Many tests also list the
 * folder afterwards, because a leftover temporary file would be a fault even when the call's
 * result is right.
 */
#include "notes/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <functional>
#include <future>
#include <unistd.h>

#include "support/temp_dir.h"
#include "util/hash.h"

namespace qmrx::notes {
namespace {

namespace stdfs = std::filesystem;
using qmrx::testing::read_file;
using qmrx::testing::TempDir;
using qmrx::testing::write_file;

// Lists one level, with dot files included, so leftover temporaries show up. Sorting is needed
// because a directory iterator gives its entries in no fixed order.
std::vector<std::string> names_in(const stdfs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The effective user is what the kernel checks for file access.
bool running_as_root() { return ::geteuid() == 0; }

TEST(NoteFiles, DecodeText) {
  struct Case {
    std::string bytes, text;
    bool had_bom, lossy;
  };
  // A cut-off mark is not a mark: its two bytes become a single U+FFFD and the text counts as
  // lossy. The two flags are independent, as the case with a full mark and a bad byte shows.
  // Literals such as "\xFF" "a" are split because a hex escape would otherwise take the "a" as
  // another digit.
  const Case cases[] = {
      {"\xEF\xBB\xBF" "a", "a", true, false},
      {"\xEF\xBB", "\uFFFD", false, true},
      {"", "", false, false},
      {"\xFF" "a", "\uFFFD" "a", false, true},
      {"\xEF\xBB\xBF\xFF", "\uFFFD", true, true},
      {"a\r\nb\xF0\x9F\x98\x80", "a\r\nb\xF0\x9F\x98\x80", false, false},
  };
  for (const auto& c : cases) {
    const DecodedText decoded = decode_text(c.bytes);
    EXPECT_EQ(decoded.text, c.text);
    EXPECT_EQ(decoded.had_bom, c.had_bom);
    EXPECT_EQ(decoded.lossy, c.lossy);
    EXPECT_EQ(decoded.sha256, sha256_hex(c.bytes));  // over the raw bytes, mark included
  }
}

TEST(NoteFiles, EncodeTextRestoresTheMark) {
  EXPECT_EQ(encode_text("a", true), "\xEF\xBB\xBF" "a");
  EXPECT_EQ(encode_text("a", false), "a");
  const std::string original = "\xEF\xBB\xBFline\r\n\xE4\xB8\xAD";
  const DecodedText decoded = decode_text(original);
  // Decoding drops the mark from the text, so had_bom has to be handed back to get the same bytes.
  // The line ending and the three-byte character must pass through unchanged.
  EXPECT_EQ(encode_text(decoded.text, decoded.had_bom), original);
}

TEST(NoteFiles, ReadTextFileNamesThePathOnFailure) {
  TempDir dir;
  auto missing = read_text_file(dir / "missing.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "reading " + (dir / "missing.txt").string() + ": No such file or directory");
  write_file(dir / "a.txt", "hello");
  EXPECT_EQ(read_text_file(dir / "a.txt")->text, "hello");
}

// Reads on another thread; a reader stuck on a FIFO is set free by opening its other end,
// so a fault fails the test instead of hanging it.
Result<std::string> read_without_hanging(const stdfs::path& file) {
  // The lambda holds its own copy of the path, so the reading thread does not depend on the
  // caller's reference.
  auto reading = std::async(std::launch::async, [file] { return read_file_bytes(file); });
  if (reading.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
    // With O_NONBLOCK this open cannot get stuck itself: on a FIFO without a reader it fails at
    // once. If a reader is waiting, opening and closing the write end gives it an end of file.
    const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
    ADD_FAILURE() << "reading " << file << " blocked";
  }
  // Waits for the reading thread to end, which is why a stuck reader has to be released first.
  return reading.get();
}

TEST(NoteFiles, ReadRefusesAnythingButARegularFileWithoutBlocking) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (dir / "socket.txt").string();
  // The size must be strictly smaller, since strcpy also writes the closing null byte into this
  // fixed array.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  // Binding is what creates the socket's entry in the folder.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  write_file(dir / "real.txt", "text");
  stdfs::create_symlink(dir / "real.txt", dir / "link.txt");
  stdfs::create_symlink(dir / "fifo.txt", dir / "link-to-fifo.txt");

  // A link is refused even when it leads to a regular file, so the check is on the path's own
  // entry and not on its target. The device and the folder cover the remaining kinds.
  for (const stdfs::path& file : {dir / "fifo.txt", dir / "socket.txt", dir / "link.txt", dir / "link-to-fifo.txt",
                                  stdfs::path("/dev/null"), dir.path()}) {
    SCOPED_TRACE(file.string());
    EXPECT_FALSE(read_without_hanging(file));
  }
  ::close(sock);
  // The target of the refused link reads normally under its own name, so the refusal came from the
  // link.
  EXPECT_EQ(read_without_hanging(dir / "real.txt").value_or(""), "text");
}

TEST(NoteFiles, AtomicWriteCreatesFoldersReplacesAndKeepsTheMode) {
  TempDir dir;
  const auto target = dir / "new/sub/note.txt";
  ASSERT_TRUE(atomic_write(target, "one"));
  EXPECT_EQ(read_file(target), "one");
  ::chmod(target.c_str(), 0640);
  // The second write replaces a file whose mode is now 0640, and the new file has to take that
  // mode over.
  ASSERT_TRUE(atomic_write(target, "two"));
  EXPECT_EQ(read_file(target), "two");
  struct stat st {};
  ::stat(target.c_str(), &st);
  // The mask removes the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(dir / "new/sub"), std::vector<std::string>{"note.txt"});
}

TEST(NoteFiles, AtomicWritePrivateGivesOwnerOnlyMode) {
  TempDir dir;
  write_file(dir / "config.toml", "old");
  ::chmod((dir / "config.toml").c_str(), 0644);
  // Unlike atomic_write, this does not take over the mode of the file it replaces: 0644 becomes
  // 0600.
  ASSERT_TRUE(atomic_write_private(dir / "config.toml", "new"));
  struct stat st {};
  ::stat((dir / "config.toml").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(NoteFiles, FailedAtomicWriteLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  // The rename cannot replace a folder: the target stays, the temporary goes.
  stdfs::create_directories(dir / "target.txt");
  // The file inside also shows that the folder was not emptied or replaced on the way.
  write_file(dir / "target.txt/inside", "kept");
  auto result = atomic_write(dir / "target.txt", "new");
  ASSERT_FALSE(result);
  // Only the start of the message is compared, which leaves the system's reason open.
  EXPECT_TRUE(result.error().to_string().starts_with("writing " + (dir / "target.txt").string() + ": "));
  EXPECT_EQ(read_file(dir / "target.txt/inside"), "kept");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target.txt"});
}

TEST(NoteFiles, AtomicWriteWithoutParentFails) {
  // A bare name has an empty parent path, and the call refuses it instead of writing into the
  // current directory.
  auto result = atomic_write("note.txt", "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "no parent directory for note.txt");
}

TEST(NoteFiles, AtomicWriteIntoAReadOnlyFolderReportsWriting) {
  if (running_as_root()) GTEST_SKIP() << "root ignores folder permissions";
  TempDir dir;
  write_file(dir / "ro/note.txt", "old");
  ::chmod((dir / "ro").c_str(), 0500);
  // Mode 0500 still lets the folder be listed and entered but allows no new entry in it. The old
  // note itself stays writable, so the failure comes from the folder. The mode is restored before
  // the assertions so that the folder can be removed even if one of them ends the test.
  auto result = atomic_write(dir / "ro/note.txt", "new");
  ::chmod((dir / "ro").c_str(), 0700);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().to_string().starts_with("writing "));
  EXPECT_EQ(read_file(dir / "ro/note.txt"), "old");
}

TEST(NoteFiles, CreateNewFileNeverReplaces) {
  TempDir dir;
  ASSERT_TRUE(create_new_file(dir / "a/b.txt", "first"));
  // The parent folder was made by the first call, so the name itself is the only obstacle here.
  auto again = create_new_file(dir / "a/b.txt", "second");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().to_string(), "creating " + (dir / "a/b.txt").string() + ": File exists");
  EXPECT_EQ(read_file(dir / "a/b.txt"), "first");
}

// A new note appears under its name only if nothing took the name meanwhile, in full.
TEST(NoteFiles, WriteNewFileNeverReplacesWhatTookTheName) {
  TempDir dir;
  ASSERT_TRUE(write_new_file(dir / "a/b.txt", "first"));
  EXPECT_EQ(read_file(dir / "a/b.txt"), "first");
  write_file(dir / "a/taken.txt", "written by the window");
  stdfs::create_directories(dir / "a/folder");
  // The names stand for a note made by the same call, a file written by someone else and a folder;
  // all three count as taken.
  for (const char* name : {"b.txt", "taken.txt", "folder"}) {
    auto again = write_new_file(dir / "a" / name, "second");
    ASSERT_FALSE(again) << name;
    // The error number lets a caller tell a taken name from other failures without reading the
    // message.
    EXPECT_EQ(again.error().sys_errno(), EEXIST) << name;
  }
  EXPECT_EQ(read_file(dir / "a/taken.txt"), "written by the window");
  EXPECT_EQ(read_file(dir / "a/b.txt"), "first");
  // Letter case tells names apart here; the case-blind rule is the caller's.
  ASSERT_TRUE(write_new_file(dir / "a/B.txt", "twin"));
  // Upper-case letters sort before lower-case ones in byte order, so "B.txt" comes first.
  EXPECT_EQ(names_in(dir / "a"), (std::vector<std::string>{"B.txt", "b.txt", "folder", "taken.txt"}));
}

// A settled write's time lies before any time a later write can stamp, so a write of the
// same size right after it, in the same clock tick, still changes the file's time.
TEST(NoteFiles, SettledWritesGetATimeNoLaterWriteCanStamp) {
  // Returns whole nanoseconds, because a difference within one second has to be visible.
  const auto mtime_ns = [](const stdfs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
  };
  const auto now_ns = [] {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
  };
  // Both ways of writing must keep the same promise, so they are run through the same checks.
  const std::vector<std::function<Result<void>(const stdfs::path&, std::string_view)>> writers{
      [](const stdfs::path& p, std::string_view b) { return write_new_file(p, b, FileTime::Settled); },
      [](const stdfs::path& p, std::string_view b) { return atomic_write(p, b, FileTime::Settled); },
  };
  for (std::size_t i = 0; i < writers.size(); ++i) {
    TempDir dir;
    ASSERT_TRUE(writers[i](dir / "note.txt", "first")) << i;
    const auto settled = mtime_ns(dir / "note.txt");
    // The clock is read after the write, so the bound is the loosest one: the file's time must lie
    // at least kSettledFileAge before now.
    EXPECT_LE(settled, now_ns() - std::chrono::nanoseconds(kSettledFileAge).count()) << i;
    EXPECT_EQ(read_file(dir / "note.txt"), "first") << i;
    // Another program rewrites it in place at once, at the same size.
    write_file(dir / "note.txt", "again");
    // "first" and "again" are both five bytes long, so the size gives nothing away and the time
    // alone must show the change.
    EXPECT_NE(mtime_ns(dir / "note.txt"), settled) << i;
  }
  // Other writes keep the time of the write.
  TempDir dir;
  const auto before = now_ns();
  ASSERT_TRUE(write_new_file(dir / "note.txt", "plain"));
  // The second of slack allows for file times that are coarser than the clock read before the
  // write.
  EXPECT_GE(mtime_ns(dir / "note.txt"), before - 1'000'000'000LL);
}

TEST(NoteFiles, CreateNewFileRemovesItsPartialFileWhenTheWriteFails) {
  // A file-size limit makes the write fail after the file was created.
  TempDir dir;
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // Copying the old limits keeps the hard limit, so the soft one can be raised again afterwards.
  struct rlimit limit = old;
  // The text has 20 bytes, so at most the first 4 can be stored before writing fails. SIGXFSZ is
  // ignored because its default action would end the whole test process instead of letting the
  // write return an error.
  limit.rlim_cur = 4;
  ::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  auto result = create_new_file(dir / "big.txt", "more than four bytes");
  ::setrlimit(RLIMIT_FSIZE, &old);
  // The limit applies to the whole process, so it is lifted before this assertion can leave the
  // test.
  ASSERT_FALSE(result);
  EXPECT_FALSE(stdfs::exists(dir / "big.txt"));
}

TEST(NoteFiles, RemoveTempFilesSweepsOnlyOurTemporaries) {
  TempDir dir;
  write_file(dir / ".qmrx-tmp-0123456789abcdef0123456789abcdef", "x");
  // The sweep goes into subfolders, and the prefix is enough: the rest of the name need not have
  // the usual length.
  write_file(dir / "deep/er/.qmrx-tmp-ffff", "x");
  write_file(dir / "note.txt", "keep");
  write_file(dir / ".hidden", "keep");
  // A folder with the prefix stays, since only files are swept.
  stdfs::create_directories(dir / ".qmrx-tmp-folder");
  // A recorded write's file is its recovery's to remove: its presence tells what happened.
  write_file(dir / ".qmrx-tmp-rec-0123", "x");
  remove_temp_files(dir.path());
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{".hidden", ".qmrx-tmp-folder", ".qmrx-tmp-rec-0123", "deep", "note.txt"}));
  // The emptied folder itself is left in place.
  EXPECT_TRUE(names_in(dir / "deep/er").empty());
}

TEST(NoteFiles, BackgroundSweepRemovesTemporariesOnlyOnceAWriteHoldingTheLockEnds) {
  TempDir dir;
  write_file(dir / "deep/.qmrx-tmp-0123456789abcdef0123456789abcdef", "x");
  write_file(dir / "deep/note.txt", "keep");
  // The mutex is shared with the background sweep, so either side may finish first without
  // destroying it under the other.
  auto lock = std::make_shared<std::mutex>();
  std::promise<void> swept;
  {
    // A write in progress: the sweep lists its temporary file but waits for the lock.
    std::lock_guard writing(*lock);
    // The callback refers to the local promise, which must therefore outlive the sweep; the wait
    // below makes sure of that.
    remove_temp_files_in_background(dir.path(), lock, [&] { swept.set_value(); });
    EXPECT_TRUE(stdfs::exists(dir / "deep/.qmrx-tmp-0123456789abcdef0123456789abcdef"));
  }
  // This wait has to stand outside the block: with the lock still held, the sweep could not finish
  // and the test would hang.
  swept.get_future().wait();
  EXPECT_EQ(names_in(dir / "deep"), std::vector<std::string>{"note.txt"});
}

TEST(NoteFiles, TemporaryNameForm) {
  const std::string name = temp_file_name();
  // The prefix takes 10 characters, which leaves 32 for the part that differs.
  EXPECT_EQ(name.size(), 42u);
  EXPECT_TRUE(name.starts_with(".qmrx-tmp-"));
}

TEST(TrashFolder, TimestampFoldersCountOnWhenTaken) {
  TempDir dir;
  const auto trash = dir / "Trash";
  const auto notes = dir / "Notes";
  const std::string ts = "20250302_140509";

  write_file(notes / "a.txt", "first");
  auto first = move_to_trash_folder(trash, "a.txt", notes / "a.txt", ts);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, trash / ts / "a.txt");

  write_file(notes / "a.txt", "second");
  // The name a.txt is already taken in the folder of this timestamp, so the whole path moves on to
  // the folder with "_2".
  auto second = move_to_trash_folder(trash, "a.txt", notes / "a.txt", ts);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, trash / (ts + "_2") / "a.txt");

  write_file(notes / "Work/b.txt", "other");
  // Each call starts again at the plain timestamp. Work/b.txt is free there, so it does not follow
  // the second a.txt into "_2".
  auto other = move_to_trash_folder(trash, "Work/b.txt", notes / "Work/b.txt", ts);
  ASSERT_TRUE(other);
  EXPECT_EQ(*other, trash / ts / "Work/b.txt");

  EXPECT_EQ(read_file(trash / ts / "a.txt"), "first");
  EXPECT_EQ(read_file(trash / (ts + "_2") / "a.txt"), "second");
  EXPECT_FALSE(stdfs::exists(notes / "a.txt"));
}

// A note deleted in the same second as an earlier one named as its folder: the file there
// must not stop the deletion.
TEST(TrashFolder, ANoteBelowTheNameOfAFileTrashedInTheSameSecondGoesToTheNextFolder) {
  TempDir dir;
  const auto trash = dir / "Trash";
  const auto notes = dir / "Notes";
  const std::string ts = "20250302_140509";

  // Moving this file away frees the name, so that a folder called work can be made in the notes.
  write_file(notes / "work", "a note without extension");
  ASSERT_TRUE(move_to_trash_folder(trash, "work", notes / "work", ts));
  write_file(notes / "work/alpha.txt", "alpha");
  write_file(notes / "work/sub/beta.txt", "beta");

  // In the first trash folder work is a file, so nothing can be placed below it. That counts as
  // taken, just like an existing target, and the search goes on to "_2".
  auto alpha = move_to_trash_folder(trash, "work/alpha.txt", notes / "work/alpha.txt", ts);
  ASSERT_TRUE(alpha) << alpha.error().to_string();
  EXPECT_EQ(*alpha, trash / (ts + "_2") / "work/alpha.txt");
  // There work is already a folder, made for alpha.txt, and a shared parent folder is no clash.
  auto beta = move_to_trash_folder(trash, "work/sub/beta.txt", notes / "work/sub/beta.txt", ts);
  ASSERT_TRUE(beta) << beta.error().to_string();
  EXPECT_EQ(*beta, trash / (ts + "_2") / "work/sub/beta.txt");

  EXPECT_EQ(read_file(trash / ts / "work"), "a note without extension");
  EXPECT_EQ(read_file(*alpha), "alpha");
  EXPECT_FALSE(stdfs::exists(notes / "work/alpha.txt"));
}

TEST(TrashFolder, MovesFoldersWhole) {
  TempDir dir;
  write_file(dir / "Notes/Work/x.txt", "x");
  auto moved = move_to_trash_folder(dir / "Trash", "Work", dir / "Notes/Work", "20250101_000000");
  ASSERT_TRUE(moved);
  // The returned path is the folder's new place, and its content is found below it under the same
  // name.
  EXPECT_EQ(read_file(*moved / "x.txt"), "x");
  EXPECT_FALSE(stdfs::exists(dir / "Notes/Work"));
}

TEST(TrashFolder, MissingSourceIsAnError) {
  TempDir dir;
  // Neither the source nor the trash folder exists here, and the call reports an error instead of
  // treating the missing note as already deleted.
  EXPECT_FALSE(move_to_trash_folder(dir / "Trash", "gone.txt", dir / "Notes/gone.txt", "20250101_000000"));
}

}  // namespace
}  // namespace qmrx::notes
