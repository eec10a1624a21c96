// Installed files that the system or the user made read-only are replaced all the same: on
// Windows a rename never replaces a read-only file, so its attribute has to go first.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "update/run_fixture.h"

namespace actualiza {
namespace {

namespace fs = std::filesystem;

// Paths are UTF-8 texts, whatever the system's narrow encoding.
fs::path Utf8Path(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

void MakeReadOnly(const std::string& path) {
  fs::permissions(Utf8Path(path),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  ASSERT_EQ(fs::status(Utf8Path(path)).permissions() & fs::perms::owner_write, fs::perms::none)
      << path;
}

bool Writable(const std::string& path) {
  return (fs::status(Utf8Path(path)).permissions() & fs::perms::owner_write) != fs::perms::none;
}

struct ReadOnlyCase {
  const char* name;
  const char* read_only;  // the file of the target directory made read-only
  bool stays_read_only;   // an installed file keeps its bits; the ledger is the program's own
};

class ReadOnlyTest : public RunTest, public ::testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(ReadOnlyTest, IsReplacedAndReplacedAgain) {
  Make({F("a.txt", "a nuevo"), F("b.dll", "b nuevo")});
  WriteFileBytes(JoinPath(target_, "a.txt"), "a viejo");
  WriteFileBytes(JoinPath(target_, "b.dll"), "b viejo");
  WriteLedger({"sello", "[a.txt],01/02/2023 10:00", "[b.dll],01/02/2023 10:00"});
  const std::string read_only = JoinPath(target_, GetParam().read_only);
  ASSERT_NO_FATAL_FAILURE(MakeReadOnly(read_only));

  ASSERT_EQ(Run().result, RunResult::kFinished);

  EXPECT_TRUE(dialogs_.boxes().empty());
  EXPECT_EQ(ReadFileBytes(JoinPath(target_, "a.txt")), "a nuevo");
  EXPECT_EQ(ReadFileBytes(JoinPath(target_, "b.dll")), "b nuevo");
  EXPECT_EQ(Ledger(),
            std::string("sello\r\n[a.txt],") + kNewDate + "\r\n[b.dll]," + kNewDate + "\r\n");
  EXPECT_EQ(view_.files_text, " a.txt\r\n b.dll\r\n2 archivo(s) actualizado(s)..\r\n");
  EXPECT_EQ(Writable(read_only), !GetParam().stays_read_only);

  // The next update replaces it again: a rename asks nothing of the file it replaces.
  Make({F("a.txt", "a otra vez"), F("b.dll", "b otra vez")});
  view_.check1 = CheckState::kChecked;  // a full update: every file again
  ASSERT_EQ(Run().result, RunResult::kFinished);
  EXPECT_EQ(ReadFileBytes(JoinPath(target_, "a.txt")), "a otra vez");
  EXPECT_EQ(Writable(read_only), !GetParam().stays_read_only);
}

INSTANTIATE_TEST_SUITE_P(Files, ReadOnlyTest,
                         ::testing::Values(ReadOnlyCase{"InstalledFile", "a.txt", true},
                                           ReadOnlyCase{"Ledger", kVersionFileName, false}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace actualiza
