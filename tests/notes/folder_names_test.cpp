#include "notes/folder_names.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace qmrx::notes {
namespace {

using testing::TempDir;
using testing::write_file;

// One listing per folder for a run: names match ignoring letter case, the exact spelling
// wins over a twin, else the first twin in byte order; what the run adds is seen at once.
TEST(FolderNames, MatchesNamesIgnoringLetterCaseFromOneListing) {
  TempDir root;
  write_file(root / "Note.txt", "a");
  write_file(root / "note.TXT", "b");
  write_file(root / "Projects/Plan.txt", "c");
  write_file(root / "\u00C9t\u00E9.txt", "d");
  FolderNames names(root.path());

  EXPECT_EQ(names.find("", "note.TXT"), "note.TXT");
  EXPECT_EQ(names.find("", "NOTE.txt"), "Note.txt");
  EXPECT_EQ(names.find("", "\u00E9T\u00C9.TXT"), "\u00C9t\u00E9.txt");
  EXPECT_EQ(names.find("", "missing.txt"), std::nullopt);
  EXPECT_EQ(names.find("nowhere", "x"), std::nullopt);

  EXPECT_EQ(names.resolve("PROJECTS/plan.TXT").path, "Projects/Plan.txt");
  EXPECT_TRUE(names.resolve("PROJECTS/plan.TXT").exists);
  const auto partly = names.resolve("projects/New/x.txt");
  EXPECT_EQ(partly.path, "Projects/New/x.txt");
  EXPECT_FALSE(partly.exists);

  // Listed once: a file made behind the run's back is not seen, one it adds is.
  write_file(root / "later.txt", "e");
  EXPECT_EQ(names.find("", "later.txt"), std::nullopt);
  names.add("", "Added.txt");
  EXPECT_EQ(names.find("", "added.TXT"), "Added.txt");
}

}  // namespace
}  // namespace qmrx::notes
