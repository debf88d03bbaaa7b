/*
 * Checks how make_worker_settings derives the sync worker's values from the user's settings and
 * the folder paths: minutes become seconds, megabytes become bytes, and a blank device name gets a
 * fallback.
 */
#include "sync/worker/worker_settings.h"

#include <gtest/gtest.h>

namespace qmrx::sync {
namespace {

config::Paths paths() { return config::Paths::from_dirs("/cfg/config.toml", "/data"); }

TEST(WorkerSettings, CopiesTheSettingsTheWorkerUses) {
  config::Settings settings;
  settings.language = config::Language::en;
  settings.sync.interval_minutes = 7;
  settings.sync.max_file_mb = 3;
  settings.sync.auto_sync = false;
  settings.sync.paused = true;
  settings.sync.device_name = "  laptop\t";
  settings.google = {" id ", "secret ", " drive"};
  // Overridden by hand to show that notes_dir is taken from the paths as given, while the trash
  // folder still follows internal_dir.
  config::Paths where = paths();
  where.notes_dir = "/elsewhere/notes";

  const WorkerSettings out = make_worker_settings(settings, where);
  EXPECT_EQ(out.notes_dir, "/elsewhere/notes");
  EXPECT_EQ(out.trash_dir, where.internal_dir / "Trash");
  EXPECT_EQ(out.device_name, "laptop");
  // The OAuth texts travel untrimmed; the client configuration trims them.
  EXPECT_EQ(out.client_id, " id ");
  EXPECT_EQ(out.client_secret, "secret ");
  EXPECT_EQ(out.scope, " drive");
  // 7 minutes times 60.
  EXPECT_EQ(out.interval, std::chrono::seconds(420));
  EXPECT_EQ(out.max_file_bytes, 3u * 1048576u);
  EXPECT_FALSE(out.auto_sync);
  EXPECT_TRUE(out.paused);
  EXPECT_EQ(out.language, config::Language::en);
}

TEST(WorkerSettings, BlankDeviceNameBecomesLinux) {
  // U+3000 is the ideographic space, so trimming has to cover more than ASCII blanks.
  for (const char* name : {"", "   ", "\t\n", "\u3000"}) {
    config::Settings settings;
    settings.sync.device_name = name;
    EXPECT_EQ(make_worker_settings(settings, paths()).device_name, "Linux") << '"' << name << '"';
  }
}

TEST(WorkerSettings, LargestLimitsDoNotOverflow) {
  config::Settings settings;
  settings.sync.interval_minutes = 0xFFFFFFFFu;
  settings.sync.max_file_mb = 0xFFFFFFFFu;
  const WorkerSettings out = make_worker_settings(settings, paths());
  // The product, 257698037700, needs more than 32 bits, so the minutes must be widened before the
  // multiplication.
  EXPECT_EQ(out.interval.count(), std::int64_t{0xFFFFFFFF} * 60);
  EXPECT_EQ(out.max_file_bytes, std::uint64_t{0xFFFFFFFF} * 1048576u);
}

}  // namespace
}  // namespace qmrx::sync
