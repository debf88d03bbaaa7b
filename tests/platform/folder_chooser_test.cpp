/*
 * Checks how zenity_choose_folder calls its picker program and interprets the answer, with a shell
 * script in a temporary directory as the picker. script() must run before the call, since it
 * writes that program; the program records its arguments in a file that arguments() reads back
 * afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/folder_chooser.h"

namespace qmrx::platform {
namespace {

// A stand-in picker: writes its arguments one per line to `args`, then answers as scripted.
class PickerStub : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qmrx-picker-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so it needs a writable string.
    dir = ::mkdtemp(pattern.data());
    program = dir / "picker";
    args = dir / "args";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void script(const std::string& answer) {
    // The temporary stream closes at the end of this statement; Linux refuses to execute a file
    // still open for writing.
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << args.string()
                           << "'\n" << answer << "\n";
    ::chmod(program.c_str(), 0700);
  }
  std::vector<std::string> arguments() const {
    std::vector<std::string> lines;
    std::ifstream in(args);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::filesystem::path dir, program, args;
};

TEST_F(PickerStub, ChosenFolderArrivesWithoutAShell) {
  script("printf '%s\\n' '/home/someone/My Notes; $(x)'");
  // A title that a shell would act on is only an argument here.
  const auto chosen = zenity_choose_folder("Browse; rm -rf $HOME", dir, program.string());
  ASSERT_TRUE(chosen) << chosen.error().to_string();
  ASSERT_TRUE(*chosen);
  EXPECT_EQ(**chosen, "/home/someone/My Notes; $(x)");
  const std::vector<std::string> expected{"--file-selection", "--directory", "--title=Browse; rm -rf $HOME",
                                          "--filename=" + (dir / "").string()};
  EXPECT_EQ(arguments(), expected);
}

TEST_F(PickerStub, CancelIsNoChoiceAndAMissingStartIsNotPassed) {
  script("exit 1");
  const auto chosen = zenity_choose_folder("t", dir / "missing", program.string());
  ASSERT_TRUE(chosen);
  // The outer result tells whether the picker worked, the inner one whether a folder was chosen:
  // exit status 1 is a success without a folder.
  EXPECT_FALSE(*chosen);
  // Only --file-selection, --directory and --title remain.
  EXPECT_EQ(arguments().size(), 3u);
}

TEST_F(PickerStub, NoPickerIsAnError) {
  script("exit 5");
  EXPECT_FALSE(zenity_choose_folder("t", std::nullopt, program.string()));
  EXPECT_FALSE(zenity_choose_folder("t", std::nullopt, (dir / "no-such-program").string()));
}

}  // namespace
}  // namespace qmrx::platform
