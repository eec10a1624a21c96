#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "update/procesa.h"
#include "update/run_fixture.h"

namespace actualiza {
namespace {

// Four files in a package of several volumes, and an installation that holds some of them.
class MultiVolumeRunTest : public RunTest {
 protected:
  void SetUp() override {
    FixtureOptions options;
    options.volume_size = 2600;
    Make({F("a.txt", Noise(3000, 1)), F("b.dll", Noise(2500, 2)), F("c.cfg", "config nueva"),
          F("d.dat", Noise(1800, 3))},
         options);
    ASSERT_GE(fixture_.volume_paths.size(), 3u);
  }

  // Files in `current` are installed in their new version and recorded so; the others are in
  // an old version, or absent (c.cfg), with no line or an old one.
  void Prepare(const std::set<std::string>& current) {
    std::filesystem::remove_all(target_);
    std::filesystem::create_directories(target_);
    std::vector<std::string> ledger = {"sello viejo"};
    for (const FixtureFile& file : files_) {
      if (current.count(file.name)) {
        WriteFileBytes(JoinPath(target_, file.name), file.content);
        ledger.push_back("[" + file.name + "]," + kNewDate);
      } else if (file.name == "a.txt") {
        WriteFileBytes(JoinPath(target_, file.name), "a viejo");
        ledger.push_back("[a.txt],01/01/2020 10:00");
      } else if (file.name != "c.cfg") {
        WriteFileBytes(JoinPath(target_, file.name), file.name + " viejo");
      }
    }
    ledger.push_back("[viejo.ini],01/01/2020 10:00");
    ledger.push_back("[otro.txt],02/02/2021 11:11");
    WriteLedger(ledger);
    before_ = Contents(target_);
    ResetState();
  }

  std::map<std::string, std::string> before_;
};

TEST_F(MultiVolumeRunTest, PassingOverAnySetOfRecordsInstallsTheOthersExactly) {
  const std::vector<std::string> names = {"a.txt", "b.dll", "c.cfg", "d.dat"};
  for (unsigned mask = 0; mask < 16; ++mask) {
    std::set<std::string> current;
    std::string expected_list;
    for (size_t i = 0; i < names.size(); ++i) {
      if (mask & (1u << i)) {
        current.insert(names[i]);
      } else {
        expected_list += " " + names[i] + "\r\n";
      }
    }
    SCOPED_TRACE("current files, mask " + std::to_string(mask));
    Prepare(current);
    view_ = RecordingProgressView();
    dialogs_ = ScriptedDialogs();

    EXPECT_EQ(Run().result, RunResult::kFinished);

    EXPECT_TRUE(dialogs_.boxes().empty());
    for (const FixtureFile& file : files_) {
      EXPECT_EQ(ReadFileBytes(JoinPath(target_, file.name)), file.content) << file.name;
    }
    const size_t updated = 4 - current.size();
    expected_list += std::to_string(updated) + " archivo(s) actualizado(s)..\r\n";
    if (updated == 0) expected_list += "Los archivos ya están actualizados.";
    EXPECT_EQ(view_.files_text, expected_list);
  }
}

}  // namespace
}  // namespace actualiza
