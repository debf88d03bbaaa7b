/*
 * Works out where the settings file and the data folders lie, and creates them on disk. `resolve`
 * picks the base folders from the environment or the password database and hands them to
 * `from_dirs`, which derives the other folders from the data folder. Apart from the password
 * lookup these are plain path computations; folders appear only in `create_dirs`.
 * `apply_notes_dir` builds on `data_dir`, so it belongs after `from_dirs` and before
 * `create_dirs`, which creates the notes folder set at that moment.
 */
#include "config/data_paths.h"

#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "util/fs.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace qmrx::config {
namespace stdfs = std::filesystem;
namespace {

constexpr std::string_view kProductFolder = "Quillmarrowex";

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// A HOME that is set but empty counts as missing, and the password entry of the real user id is
// used instead.
std::optional<stdfs::path> home_folder() {
  if (auto home = env("HOME"); home && !home->empty()) return stdfs::path(*home);
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir) {
    return stdfs::path(entry->pw_dir);
  }
  return std::nullopt;
}

// An XDG base folder: the variable when it holds an absolute path, else the fallback below home.
std::optional<stdfs::path> xdg_folder(const char* variable, std::string_view fallback) {
  // A relative or empty value is passed over, so the result does not depend on the working
  // directory through this variable.
  if (auto value = env(variable); value && stdfs::path(*value).is_absolute()) return stdfs::path(*value);
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / fallback;
}

}  // namespace

Result<Paths> Paths::resolve() {
  if (auto data = env("QMRX_DATA_DIR"); data && utf8::is_valid(*data)) {
    const stdfs::path data_dir(*data);
    return from_dirs(data_dir / "config.toml", data_dir);
  }
  const auto config_base = xdg_folder("XDG_CONFIG_HOME", ".config");
  const auto data_base = xdg_folder("XDG_DATA_HOME", ".local/share");
  if (!config_base || !data_base) return fail("cannot determine home directory");
  return from_dirs(*config_base / kProductFolder / "config.toml", *data_base / kProductFolder);
}

Paths Paths::from_dirs(stdfs::path config_file, stdfs::path data_dir) {
  Paths paths;
  paths.config_file = std::move(config_file);
  paths.notes_dir = data_dir / "Notes";
  paths.backups_dir = data_dir / "Backups";
  paths.internal_dir = data_dir / "Internal";
  // Moved last, because the three folders above are built from it.
  paths.data_dir = std::move(data_dir);
  return paths;
}

void Paths::apply_notes_dir(std::string_view setting) {
  const auto trimmed = unicode::trim(setting);
  notes_dir = trimmed.empty() ? data_dir / "Notes" : stdfs::path(std::string(trimmed));
}

Result<void> Paths::create_dirs() const {
  std::error_code ec;
  // The data folder holds the settings (with the OAuth client secret) and the notes:
  // when we create it, only the user may enter it.
  bool data_dir_existed = data_dir.empty() || stdfs::exists(data_dir, ec);
  // Called after each creation, since the data folder may first appear as the parent of any of
  // them: with a notes folder elsewhere, it appears only with Backups. A data folder that was
  // already there keeps its mode.
  const auto make_private_if_new = [&] {
    if (!data_dir_existed && stdfs::exists(data_dir, ec)) {
      ::chmod(data_dir.c_str(), 0700);
      data_dir_existed = true;
    }
  };
  for (const auto* folder : {&notes_dir, &backups_dir, &internal_dir}) {
    stdfs::create_directories(*folder, ec);
    if (ec) return fail(Error::system(ec).context(fmt::format("creating {}", fs::display(*folder))));
    make_private_if_new();
  }
  // A bare file name has no parent, and there is then nothing to create.
  if (const auto parent = config_file.parent_path(); !parent.empty()) {
    stdfs::create_directories(parent, ec);
    if (ec) return fail(Error::system(ec));
    make_private_if_new();
  }
  return {};
}

}  // namespace qmrx::config
