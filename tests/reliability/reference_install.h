#ifndef ACTUALIZA_TESTS_RELIABILITY_REFERENCE_INSTALL_H_
#define ACTUALIZA_TESTS_RELIABILITY_REFERENCE_INSTALL_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "update/run_fixture.h"

namespace actualiza {

// Every entry below `root` except those under `skipped`, by path relative to `root`: a file's
// content, a link's target, or the kind of anything else. Used to show that nothing outside the
// installation directory changed.
inline std::map<std::string, std::string> Tree(const std::string& root,
                                               const std::string& skipped) {
  std::map<std::string, std::string> tree;
  namespace fs = std::filesystem;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string path = it->path().string();
    if (path == skipped) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string relative = fs::relative(it->path(), root).string();
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      tree[relative] = "link to " + fs::read_symlink(it->path()).string();
    } else if (fs::is_regular_file(status)) {
      tree[relative] = ReadFileBytes(path);
    } else {
      tree[relative] = fs::is_directory(status) ? "<directory>" : "<other>";
    }
  }
  return tree;
}

// An installation to update: five files in a package of two volumes; a.txt and d.dat installed
// in an old version (d.dat without a ledger line), b.dll and e.ini already current, c.cfg new;
// a ledger with two carried-over lines; a sentinel directory beside the installation.
class ReferenceInstall : public RunTest {
 protected:
  void SetUp() override {
    FixtureOptions options;
    options.volume_size = 3000;
    Make({F(Name("a.txt"), Noise(1500, 1)), F("b.dll", Noise(1200, 2)),
          F(Name("c.cfg"), "config nueva"), F(Name("d.dat"), Noise(900, 3)),
          F("e.ini", "sin cambios")},
         options);
    ASSERT_EQ(fixture_.volume_paths.size(), 2u);
    Sentinel();
    Install();
  }

  // A directory beside the installation, with a file that nothing may change.
  void Sentinel() {
    std::filesystem::create_directories(dir_ / "centinela");
    WriteFileBytes(Witness(), "no tocar");
  }
  std::string Witness() const { return dir_ / "centinela/testigo.txt"; }

  // Takes the installation as it stands as the state before the update.
  void Snapshot() {
    before_ = Files();
    outside_ = Outside();
    ResetState();
  }

  // Puts the installation back into its state before the update.
  void Install() {
    std::filesystem::remove_all(target_);
    std::filesystem::create_directories(target_);
    if (folders_) {
      // lib and datos stand; lib\es, where c.cfg goes, is made by the run.
      std::filesystem::create_directories(target_ + "/lib");
      std::filesystem::create_directories(target_ + "/datos");
    }
    WriteFileBytes(JoinTargetPath(target_, Name("a.txt")), "a viejo");
    WriteFileBytes(target_ + "/b.dll", files_[1].content);
    WriteFileBytes(JoinTargetPath(target_, Name("d.dat")), "d viejo");
    WriteFileBytes(target_ + "/e.ini", "sin cambios");
    WriteLedger({"sello viejo", "[" + Name("a.txt") + "],01/01/2020 10:00",
                 std::string("[b.dll],") + kNewDate, std::string("[e.ini],") + kNewDate,
                 "[viejo.ini],01/01/2020 10:00", "[otro.txt],02/02/2021 11:11"});
    Snapshot();
  }

  // The package's name of a file: a.txt in lib, c.cfg in lib\es and d.dat in datos when the
  // package has folders.
  std::string Name(const std::string& file) const {
    if (!folders_) return file;
    if (file == "a.txt") return "lib\\a.txt";
    if (file == "c.cfg") return "lib\\es\\c.cfg";
    if (file == "d.dat") return "datos\\d.dat";
    return file;
  }

  // Every file of the installation, by the name the package gives it.
  std::map<std::string, std::string> Files() const {
    return folders_ ? TreeContents(target_) : Contents(target_);
  }

  std::map<std::string, std::string> Outside() const { return Tree(dir_.path(), target_); }

  // Runs the update on `fs` with dialogs that answer every Retry/Cancel box with `answer`, Yes to
  // a question and OK otherwise.
  RunOutcome RunOn(FileSystem& fs, Answer answer, std::vector<ScriptedDialogs::Box>* boxes,
                   std::string* list) {
    ScriptedDialogs dialogs;
    dialogs.SetDefaultAnswer([answer](const ScriptedDialogs::Box& box) {
      switch (box.buttons) {
        case Buttons::kRetryCancel:
          return answer;
        case Buttons::kYesNo:
          return Answer::kYes;
        case Buttons::kOk:
          break;
      }
      return Answer::kOk;
    });
    RecordingProgressView view;
    if (full_update_) view.check1 = CheckState::kChecked;
    MountedMedia drive(fs, {dir_ / "sin_medios"});
    RunServices services{fs, dialogs, view, drive, group_limits_};
    RunOutcome outcome;
    try {
      outcome.result = Procesa(state_, services);
    } catch (const ProgramEnded& ended) {
      outcome.ended = ended.status;
    }
    if (boxes != nullptr) *boxes = dialogs.boxes();
    if (list != nullptr) *list = view.files_text;
    return outcome;
  }

  // What must hold at any moment: every file of the package is whole in its old or its new
  // version (or absent as before), the ledger names the package's date only for files that
  // hold the package's version, and nothing outside the installation changed.
  void ExpectWholeFiles() {
    const std::map<std::string, std::string> now = Files();
    for (const FixtureFile& file : files_) {
      auto is = now.find(file.name);
      auto was = before_.find(file.name);
      if (is == now.end()) {
        EXPECT_TRUE(was == before_.end()) << file.name << " is missing";
        continue;
      }
      const bool is_new = is->second == file.content;
      const bool is_old = was != before_.end() && is->second == was->second;
      EXPECT_TRUE(is_new || is_old) << file.name << " is neither its old nor its new version";
    }
    ASSERT_TRUE(now.count(kLedger)) << "the ledger is missing";
    std::istringstream ledger(now.at(kLedger));
    std::string line;
    while (std::getline(ledger, line)) {
      for (const FixtureFile& file : files_) {
        if (!line.starts_with("[" + file.name + "]," + kNewDate)) continue;
        EXPECT_TRUE(now.count(file.name) && now.at(file.name) == file.content)
            << "the ledger claims " << line;
      }
    }
    EXPECT_EQ(Outside(), outside_) << "something outside the installation changed";
  }

  std::map<std::string, std::string> before_;
  std::map<std::string, std::string> outside_;
  // Installs every record, as the full-update check box asks.
  bool full_update_ = false;
  // Three of the files lie in folders, one of them in a folder the run makes.
  bool folders_ = false;
  GroupLimits group_limits_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_TESTS_RELIABILITY_REFERENCE_INSTALL_H_
