#ifndef ACTUALIZA_TESTS_UPDATE_RUN_FIXTURE_H_
#define ACTUALIZA_TESTS_UPDATE_RUN_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doubles/fault_file_system.h"
#include "doubles/forwarding_file_system.h"
#include "fixture.h"
#include "ledger/version_file.h"
#include "platform/removable_drive.h"
#include "support/noise.h"
#include "support/recording_progress_view.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "update/group_pipeline.h"
#include "update/procesa.h"

namespace actualiza {

inline constexpr char kNewDate[] = "26/10/2024 11:59";
inline const std::string kLedger = kVersionFileName;

// Every file of a directory by name, with its content.
inline std::map<std::string, std::string> Contents(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.is_regular_file()) {
      files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
    }
  }
  return files;
}

// Every file below a directory, by its path as a package spells it ("lib\\a.dll"), with its
// content.
inline std::map<std::string, std::string> TreeContents(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    if (!entry.is_regular_file()) continue;
    std::string name = std::filesystem::relative(entry.path(), directory).generic_string();
    for (char& c : name) c = c == '/' ? '\\' : c;
    files[name] = ReadFileBytes(entry.path().string());
  }
  return files;
}

inline bool IsTemporary(const std::string& name) {
  return name.ends_with(".BAK.gz") || name.ends_with(".BAK");
}

inline FixtureFile F(std::string name, std::string content) {
  FixtureFile file;
  file.name = std::move(name);
  file.content = std::move(content);
  return file;
}

// Runs a group's work only as far as the test says: `steps` steps when the group is handed over,
// then `held` runs (for instance the end of the program); the rest when the run waits for it,
// none once it was asked to stop.
class StepExecutor final : public GroupExecutor {
 public:
  explicit StepExecutor(size_t steps = 0, std::function<void()> held = nullptr)
      : steps_(steps), held_(std::move(held)) {}

  void Start(GroupWork& work) override {
    work_ = &work;
    ended_ = false;
    for (size_t i = 0; i < steps_ && !ended_; ++i) ended_ = !work.Step();
    if (held_) std::exchange(held_, nullptr)();
  }
  bool Ended() override { return ended_; }
  void Wait(bool stop) override {
    if (work_ == nullptr) return;
    while (!stop && !ended_) ended_ = !work_->Step();
    work_ = nullptr;
  }

 private:
  size_t steps_;
  std::function<void()> held_;
  GroupWork* work_ = nullptr;
  bool ended_ = true;
};

// The machine's file system without the waits for stable storage, for tests that run many
// updates: what is written is the same, and the fault injector still counts every call.
class NoSyncFileSystem final : public ForwardingFileSystem {
 public:
  NoSyncFileSystem() : ForwardingFileSystem(SystemFileSystem()) {}

  Result<std::unique_ptr<File>> OpenRead(const std::string& path) override {
    return Wrap<NoSyncFile>(inner().OpenRead(path));
  }
  std::unique_ptr<Folder> WrapFolder(std::unique_ptr<Folder> folder) override {
    return std::make_unique<NoSyncFolder>(*this, std::move(folder));
  }

 private:
  class NoSyncFile final : public ForwardingFile {
   public:
    using ForwardingFile::ForwardingFile;
    Status Sync() override { return OkStatus(); }
  };
  class NoSyncFolder final : public ForwardingFolder {
   public:
    using ForwardingFolder::ForwardingFolder;
    Result<std::unique_ptr<File>> OpenRead(const std::string& name) override {
      return Wrap<NoSyncFile>(inner().OpenRead(name));
    }
    Result<std::unique_ptr<File>> CreateExclusive(const std::string& name) override {
      return Wrap<NoSyncFile>(inner().CreateExclusive(name));
    }
    Result<std::unique_ptr<File>> CreateUnnamed() override {
      return Wrap<NoSyncFile>(inner().CreateUnnamed());
    }
    Status Sync() override { return OkStatus(); }
    // The interface's own: each file through this folder, then the folder, none of which waits.
    // The machine's version would flush the whole file system.
    Status SyncFiles(const std::vector<std::string>& names,
                     const std::vector<File*>& unnamed) override {
      return Folder::SyncFiles(names, unnamed);
    }
  };
};

// Whether the machine's file system makes files without a name in `directory`: Linux does,
// Windows has no such files.
inline bool MakesUnnamedFiles(const std::string& directory) {
  Result<std::unique_ptr<Folder>> folder = SystemFileSystem().OpenFolder(directory);
  return folder.ok() && (*folder)->CreateUnnamed().ok();
}

struct RunOutcome {
  std::optional<RunResult> result;  // absent when the program ended
  std::optional<ExitStatus> ended;
};

// A package made by the writer, an installation directory, and the run's surroundings.
class RunTest : public ::testing::Test {
 protected:
  RunTest() : target_(dir_ / "Sistema"), media_(fs_, {dir_ / "sin_medios"}) {
    std::filesystem::create_directories(target_);
  }

  void Make(const std::vector<FixtureFile>& files, const FixtureOptions& options = {}) {
    std::filesystem::create_directories(dir_ / "paquete");
    Result<Fixture> made = MakeFixture(dir_ / "paquete", files, options);
    ASSERT_TRUE(made.ok()) << made.error().description;
    fixture_ = *made;
    files_ = files;
    ResetState();
  }

  // The state as start-up leaves it for this package.
  void ResetState() {
    state_ = UpdateState();
    state_.SystemName = "Sistema";
    state_.TargetDir = target_;
    state_.ProgramPath = fixture_.program_path;
    state_.ExeBasePath = fixture_.base_path;
    state_.FirstRecordPos = fixture_.first_record_pos;
    state_.PackageStamp = fixture_.stamp;
    state_.FileCount = static_cast<int16_t>(files_.size());
    state_.FileTable = FileTable(static_cast<int>(files_.size()));
    for (size_t i = 0; i < files_.size(); ++i) {
      state_.FileTable[static_cast<int>(i) + 1].Name = files_[i].name;
      state_.FileTable[static_cast<int>(i) + 1].PackageDate = files_[i].date;
    }
  }

  void WriteLedger(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    WriteFileBytes(JoinPath(target_, kLedger), text);
  }

  std::string Ledger() { return ReadFileBytes(JoinPath(target_, kLedger)); }

  RunOutcome Run() {
    RunServices services{fs_, dialogs_, view_, media_};
    return Run(services);
  }

  RunOutcome Run(RunServices& services) {
    RunOutcome outcome;
    try {
      outcome.result = Procesa(state_, services);
    } catch (const ProgramEnded& ended) {
      outcome.ended = ended.status;
    }
    return outcome;
  }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : dialogs_.boxes()) texts.push_back(box.text);
    return texts;
  }

  TempDir dir_;
  std::string target_;
  NoSyncFileSystem no_sync_;
  FaultFileSystem fs_{no_sync_};
  ScriptedDialogs dialogs_;
  RecordingProgressView view_;
  MountedMedia media_;
  Fixture fixture_;
  std::vector<FixtureFile> files_;
  UpdateState state_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_TESTS_UPDATE_RUN_FIXTURE_H_
