// The sample application of examples/, packed from its own manifest by the packaging tool and
// installed by the real start-up and update run without a screen, against what the sample's
// README says the update does. A change to the manifest's rules or to the sample that breaks the
// sample's promise fails here.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "doubles/headless.h"
#include "installer_program.h"
#include "platform/cp1252.h"
#include "platform/file_system.h"
#include "platform/removable_drive.h"
#include "startup/startup.h"
#include "support/temp_dir.h"
#include "update/procesa.h"

namespace actualiza {
namespace {

const std::string kExample = std::string(ACTUALIZA_EXAMPLES_DIR) + "/inventario";

std::string TextOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// What the sample's README promises: the action for each file of its table ("replaced",
// "installed", "passed over", "left alone"), the ledger after the update and the program's
// first line.
struct Promise {
  std::map<std::string, std::string> actions;
  std::vector<std::string> ledger;
  std::string first_line;
};

Promise ReadPromise() {
  Promise promise;
  const std::vector<std::string> lines =
      Lines(TextOf(std::string(ACTUALIZA_EXAMPLES_DIR) + "/README.md"));
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "| File | Change | What the installer does |") {
      for (size_t row = i + 2; row < lines.size() && lines[row].starts_with("| `"); ++row) {
        const std::string& text = lines[row];
        const size_t name_end = text.find('`', 3);
        const size_t last = text.rfind('|', text.size() - 2);
        promise.actions[text.substr(3, name_end - 3)] =
            text.substr(last + 2, text.size() - last - 4);
      }
    }
    if (lines[i].starts_with("The ledger after the update")) {
      size_t row = i;
      while (row < lines.size() && lines[row] != "```") ++row;
      for (++row; row < lines.size() && lines[row] != "```"; ++row) {
        promise.ledger.push_back(lines[row]);
      }
    }
    const std::string first = "and the updated program's first line is `";
    if (lines[i].starts_with(first)) {
      promise.first_line =
          lines[i].substr(first.size(), lines[i].find('`', first.size()) - first.size());
    }
  }
  return promise;
}

struct FileState {
  std::string bytes;
  ino_t inode = 0;
  mode_t mode = 0;
};

std::map<std::string, FileState> Installation(const std::string& folder) {
  std::map<std::string, FileState> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = std::filesystem::relative(entry.path(), folder).generic_string();
    struct stat status {};
    EXPECT_EQ(lstat(entry.path().c_str(), &status), 0) << name;
    files[name] = FileState{entry.is_regular_file() ? TextOf(entry.path().string()) : "<folder>",
                            status.st_ino, static_cast<mode_t>(status.st_mode & 07777)};
  }
  return files;
}

class ExampleTest : public testing::Test {
 protected:
  // Version 1.0 as the demo lays it out, with its library read-only; then the installer of
  // version 1.1 made from the sample's manifest, and its update run in that installation.
  void SetUp() override {
    target_ = dir_ / "instalacion";
    std::filesystem::copy(kExample + "/instalado", target_,
                          std::filesystem::copy_options::recursive);
    std::filesystem::permissions(target_ + "/calculos.lib",
                                 std::filesystem::perms::owner_read |
                                     std::filesystem::perms::group_read |
                                     std::filesystem::perms::others_read);
    before_ = Installation(target_);

    WriteFileBytes(dir_ / "actualiza", "programa instalador" + InstallerMark());
    std::ostringstream out;
    std::ostringstream err;
    const int made = RunPackagingTool(
        {"make", "--program", dir_ / "actualiza", "--output", dir_ / "actualiza-inventario",
         "--system", "Inventario", "--directory", "/opt/inventario", "--stamp-line", "--stamp",
         "02/06/2024 09:30", "--list", kExample + "/nueva/paquete.txt"},
        out, err);
    ASSERT_EQ(made, kExitOk) << err.str();

    UpdateState state;
    FileSystem& file_system = SystemFileSystem();
    NoSettings settings;
    MountedMedia drive(file_system, {});
    UnattendedDialogs dialogs(Answer::kNo,
                              [this](const std::string& text) { boxes_.push_back(text); });
    RunServices run_services{file_system, dialogs, view_, drive};
    HeadlessWindows windows([&] {
      state.TargetDir = target_;
      return Procesa(state, run_services) == RunResult::kFinished ? ExitStatus::kSuccess
                                                                  : ExitStatus::kFailedFiles;
    });
    StartupServices services{file_system, settings, dialogs, windows};
    try {
      RunStartup(dir_ / "actualiza-inventario", state, services);
    } catch (const ProgramEnded& ended) {
      status_ = ended.status;
    }
  }

  TempDir dir_;
  std::string target_;
  std::map<std::string, FileState> before_;
  HeadlessProgressView view_;
  std::vector<std::string> boxes_;
  ExitStatus status_ = ExitStatus::kFailure;
};

TEST_F(ExampleTest, UpdateDoesWhatTheSampleReadmeSays) {
  const Promise promise = ReadPromise();
  ASSERT_EQ(promise.actions.size(), 5u) << "the README's table of files was not found whole";
  EXPECT_EQ(status_, ExitStatus::kSuccess);
  EXPECT_EQ(boxes_, std::vector<std::string>{});
  const std::map<std::string, FileState> after = Installation(target_);

  std::set<std::string> expected_names = {"Versión.Dat"};
  std::set<std::string> listed;  // the files the run's list names as updated
  for (const std::string& line : Lines(view_.FilesText())) {
    if (line.starts_with(" ")) listed.insert(line.substr(1));
  }
  std::set<std::string> updated;
  for (const auto& [name, action] : promise.actions) {
    SCOPED_TRACE(name + ": " + action);
    expected_names.insert(name);
    const auto now = after.find(name);
    ASSERT_NE(now, after.end());
    const auto was = before_.find(name);
    if (action == "replaced" || action == "installed") {
      updated.insert(name);
      EXPECT_EQ(now->second.bytes, TextOf(kExample + "/nueva/" + name));
      ASSERT_EQ(was != before_.end(), action == "replaced");
      if (action == "replaced") {
        EXPECT_NE(now->second.inode, was->second.inode);
      }
    } else if (action == "passed over" || action == "left alone") {
      ASSERT_NE(was, before_.end());
      EXPECT_EQ(now->second.bytes, was->second.bytes);
      EXPECT_EQ(now->second.inode, was->second.inode);
      EXPECT_EQ(now->second.mode, was->second.mode);
      // A file passed over is the package's version already; one left alone is in no package.
      EXPECT_EQ(std::filesystem::exists(kExample + "/nueva/" + name), action == "passed over");
    } else {
      ADD_FAILURE() << "an action the test does not know";
    }
  }
  EXPECT_EQ(listed, updated) << view_.FilesText();
  std::set<std::string> names;
  for (const auto& [name, state] : after) names.insert(name);
  EXPECT_EQ(names, expected_names);

  ASSERT_FALSE(promise.ledger.empty());
  EXPECT_EQ(Lines(Cp1252ToUtf8(after.at("Versión.Dat").bytes)), promise.ledger);
  ASSERT_FALSE(promise.first_line.empty());
  EXPECT_NE(after.at("inventario").bytes.find("\necho \"" + promise.first_line + "\"\n"),
            std::string::npos);
  // The program, named by the "Programa" setting, keeps its permission to run.
  EXPECT_EQ(after.at("inventario").mode, before_.at("inventario").mode);
}

// A replaced file keeps its permission bits, so the read-only library stays read-only.
TEST_F(ExampleTest, ReplacedLibraryStaysReadOnly) {
  EXPECT_EQ(Installation(target_).at("calculos.lib").mode, before_.at("calculos.lib").mode);
}

}  // namespace
}  // namespace actualiza
