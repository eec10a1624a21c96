#include "update/procesa.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/held_folders.h"
#include "core/run_leftovers.h"
#include "core/step_runner.h"
#include "ledger/version_file.h"
#include "package/package_format.h"
#include "package/package_stream.h"
#include "platform/cp1252.h"
#include "platform/processor_count.h"
#include "platform/text.h"
#include "update/entry_index.h"
#include "update/inflate_ahead.h"
#include "update/install_record.h"
#include "update/target_folders.h"

namespace actualiza {
namespace {

// One run at a time in the process. The flag is cleared however the run ends, also when the end
// of the program unwinds through it; the run's record of temporaries is opened and closed with it.
bool run_under_way = false;

class RunGuard {
 public:
  explicit RunGuard(HeldFolders& folders) {
    run_under_way = true;
    RunLeftovers::Current().Begin();
    RunLeftovers::Current().SetFolders(&folders);
  }
  ~RunGuard() {
    RunLeftovers::Current().End();
    run_under_way = false;
  }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;
};

// The run's boxes: one shown while a group is put in place is about the file in hand there, and
// the status line names that file, not the record read last.
class FileInHandDialogs final : public DialogServices {
 public:
  FileInHandDialogs(DialogServices& inner, ProgressView& view, const FileInHand& in_hand)
      : inner_(inner), view_(view), in_hand_(in_hand) {}

  Answer ShowMessageBox(const std::string& text, Icon icon, Buttons buttons,
                        const std::optional<std::string>& title) override {
    if (const StagedCopy* copy = in_hand_.copy) {
      view_.SetDescripcion("Descomprimiendo:" + std::string(kCr) + copy->target);
    }
    return inner_.ShowMessageBox(text, icon, buttons, title);
  }
  void PumpEvents() override { inner_.PumpEvents(); }
  std::string BrowseForFolder(const std::string& title) override {
    return inner_.BrowseForFolder(title);
  }
  [[noreturn]] void EndProgram(ExitStatus status) override {
    inner_.EndProgram(status);
    std::abort();  // EndProgram does not return; the compiler cannot see that through the call.
  }

 private:
  DialogServices& inner_;
  ProgressView& view_;
  const FileInHand& in_hand_;
};

// One update run over an open package. Each operation returns kAbandoned when the user abandoned
// one of its steps; the run then stops, and Abandon removes what it had staged.
class UpdateRun {
 public:
  // Built in order from what it is given, each part from the parts before it, none from a later
  // one. A box of the error policy names the file of the failing step: the file the pipeline has
  // in hand, else the record read last. A step that fails for lack of room is tried again once
  // the groups that wait are in place (the run's staged work, reached through its leftovers),
  // which frees the space of the files they replace.
  UpdateRun(UpdateState& state, RunServices& services, DialogServices& dialogs, HeldFolders& held)
      : state_(state),
        services_(services),
        folders_(held),
        dialogs_(dialogs, services.view, in_hand_),
        policy_(
            dialogs_,
            [this] {
              const StagedCopy* copy = in_hand_.copy;
              return copy != nullptr ? copy->target_name : RecordTargetName(values_.RecordName);
            },
            [] { return RunLeftovers::Current().Settle(); }),
        stream_(state, ReaderServices{services.file_system, dialogs_, services.view, services.drive,
                                      policy_}),
        context_{state,    services.file_system,
                 dialogs_, services.view,
                 policy_,  stream_,
                 values_,  listing_,
                 folders_},
        own_executor_(services.group_executor != nullptr       ? nullptr
                      : held.root().SyncsAlongsideOtherCalls() ? MakeThreadExecutor()
                                                               : MakeInlineExecutor()),
        pipeline_(context_, services.group_limits,
                  services.group_executor != nullptr ? *services.group_executor : *own_executor_,
                  in_hand_) {}

  // Window events are processed before the first record and after each installed one, never
  // between records that are passed over.
  StepOutcome InstallSelectedRecords() {
    const EntryIndex entries(state_.FileTable);
    StartInflatingAhead(entries);
    // The threads read `entries`: they end with this function, however the function ends.
    struct EndInflatingAhead {
      UpdateRun& run;
      ~EndInflatingAhead() {
        run.context_.ahead = nullptr;
        run.ahead_.reset();
      }
    } end_inflating_ahead{*this};
    bool after_install = true;
    while (values_.RecordIndex < state_.FileCount) {
      if (after_install) dialogs_.PumpEvents();
      const int64_t header_offset = stream_.ReadOffset();
      RecordHeader header;
      if (stream_.ReadRecordHeader(header) == StepOutcome::kAbandoned) return kAbandoned;
      values_.RecordName = header.name;
      const std::string target_name = RecordTargetName(header.name);
      Decide(entries, target_name);
      TellInflateAhead(header_offset, header.data_length);
      if (values_.DoUpdate) {
        if (pipeline_.BeforeRecord(target_name) == kAbandoned) return kAbandoned;
        if (StageRecord(context_, pipeline_, header.name, header.data_length) == kAbandoned) {
          return kAbandoned;
        }
        services_.view.SetProgresoValue(values_.RecordIndex + 1);
        ++values_.RecordIndex;
      } else {
        if (stream_.SkipRecordData(header.data_length) == kAbandoned) return kAbandoned;
        ++values_.RecordIndex;
        services_.view.SetProgresoValue(values_.RecordIndex + 1);
      }
      after_install = values_.DoUpdate;
    }
    // Every copy is put in place, and the installed files reach the disk, before the ledger
    // names them.
    return pipeline_.Finish();
  }

  // The records of volume 0 are inflated ahead of the run on threads of their own, from a handle
  // of their own on the volume, when one can be had; without one the run inflates every record
  // itself, as it does those the threads left.
  void StartInflatingAhead(const EntryIndex& entries) {
    if (services_.read_ahead_file_system == nullptr || stream_.VolumeNumber() != 0) return;
    Result<std::unique_ptr<File>> volume =
        services_.read_ahead_file_system->OpenRead(VolumeName(state_, 0));
    if (!volume.ok()) return;
    // The run's own decision, made from the same entries; the box read once, at the start.
    std::vector<char> current(static_cast<size_t>(state_.FileTable.LastIndex()) + 1);
    for (int i = 1; i <= state_.FileTable.LastIndex(); ++i) {
      current[static_cast<size_t>(i)] = state_.FileTable[i].UpToDate;
    }
    const bool full = services_.view.Check1State() != CheckState::kUnchecked;
    try {
      ahead_ = std::make_unique<InflateAhead>(
          std::move(*volume), stream_.VolumeLength() - kTrailerSize,
          [&entries, current = std::move(current), full](
              const std::string& target_name) -> std::optional<bool> {
            if (full) return true;
            const int match = entries.LastMatch(target_name);
            if (match == 0) return std::nullopt;
            return !current[static_cast<size_t>(match)];
          },
          UsableProcessors() - 1);
    } catch (const std::system_error&) {
      return;  // no thread to be had
    }
    context_.ahead = ahead_.get();
  }

  // The threads go on behind the record the run is at, and stop once the run leaves volume 0.
  void TellInflateAhead(int64_t header_offset, int32_t data_length) {
    if (ahead_ == nullptr) return;
    if (stream_.VolumeNumber() != 0) {
      ahead_->Stop();
      return;
    }
    ahead_->Reached(header_offset, stream_.ReadOffset(), data_length, values_.DoUpdate);
  }

  // A package entry whose file neither was current nor came from a record of this run (the
  // package holds no record for it) keeps the date the ledger gave it, so that the ledger never
  // claims a version the directory does not hold.
  void KeepDatesOfFilesNotInstalled() {
    for (int i = 1; i <= state_.FileCount && i <= state_.FileTable.LastIndex(); ++i) {
      FileEntry& entry = state_.FileTable[i];
      if (!entry.UpToDate && !listing_.WasInstalled(entry.Name)) {
        entry.PackageDate = entry.InstalledDate;
      }
    }
  }

  // A rewrite that was skipped leaves the old ledger, which no longer tells what the directory
  // holds: the run has failed.
  StepOutcome RewriteLedger(const std::string& stamp_line) {
    StepOutcome written = WriteVersionFile(state_, stamp_line, folders_.root(), policy_);
    if (written == StepOutcome::kSkipped) values_.AnyFailed = true;
    return written;
  }

  RunResult Summarize() {
    ProgressView& view = services_.view;
    AppendToFiles(view,
                  std::to_string(values_.UpdatedCount) + " archivo(s) actualizado(s).." + kCrLf);
    if (values_.UpdatedCount == 0 && !values_.AnyFailed) {
      AppendToFiles(view, "Los archivos ya están actualizados.");
    }
    MoveFilesCaretToEnd(view);
    view.SetLabel2("La actualización de " + state_.SystemName +
                   (values_.AnyFailed ? " finalizó con errores por favor verifique"
                                      : " finalizó satisfactoriamente"));
    return values_.AnyFailed ? RunResult::kFinishedWithErrors : RunResult::kFinished;
  }

  // Staged copies go; the temporaries the run created and did not settle go with them.
  RunResult Abandon() {
    pipeline_.Cancel();
    RunLeftovers::Current().RemoveAll();
    return RunResult::kAbandoned;
  }

  PackageStream& stream() { return stream_; }

  StepOutcome CheckTargetFolders() {
    std::vector<std::string> names;
    for (int i = 1; i <= state_.FileCount && i <= state_.FileTable.LastIndex(); ++i) {
      names.push_back(state_.FileTable[i].Name);
    }
    // The box names the folder in the way.
    std::string blocked;
    ErrorPolicy policy(dialogs_, [&blocked] { return blocked; });
    return policy.Run([&] { return folders_.CheckFolders(names, &blocked); });
  }

 private:
  static constexpr StepOutcome kAbandoned = StepOutcome::kAbandoned;

  // With no matching entry the previous record's decision stands; a checked full-update box
  // installs every record.
  void Decide(const EntryIndex& entries, const std::string& target_name) {
    if (int match = entries.LastMatch(target_name); match != 0) {
      values_.DoUpdate = !state_.FileTable[match].UpToDate;
      values_.MatchedIndex = match;
    }
    if (services_.view.Check1State() != CheckState::kUnchecked) values_.DoUpdate = true;
  }

  UpdateState& state_;
  RunServices& services_;
  TargetFolders folders_;
  FileInHand in_hand_;
  FileInHandDialogs dialogs_;
  RunValues values_;
  TargetListing listing_;
  ErrorPolicy policy_;
  PackageStream stream_;
  InstallContext context_;
  std::unique_ptr<GroupExecutor> own_executor_;
  GroupPipeline pipeline_;
  // Declared last: its threads end before anything they read from goes.
  std::unique_ptr<InflateAhead> ahead_;
};

}  // namespace

RunResult Procesa(UpdateState& state, RunServices& services) {
  if (run_under_way) return RunResult::kAlreadyRunning;
  // The target directory is opened once, never through a link, and held for the whole run:
  // everything the run changes, it changes through this folder and the folders opened from it.
  Result<std::unique_ptr<Folder>> root = services.file_system.OpenFolder(state.TargetDir);
  if (!root.ok()) {
    ErrorPolicy policy(services.dialogs, [&state] { return state.TargetDir; });
    if (policy.Run([&]() -> Status {
          root = services.file_system.OpenFolder(state.TargetDir);
          return root.status();
        }) != StepOutcome::kDone) {
      return RunResult::kAbandoned;
    }
  }
  HeldFolders held(std::move(*root));
  // One run per directory, also across processes: two runs would clear and rename each other's
  // copies. A file system that cannot lock does not stop the update.
  Result<std::unique_ptr<DirectoryLock>> lock = held.root().Lock(kRunLockFileName);
  if (lock.ok() && *lock == nullptr) {
    services.dialogs.ShowMessageBox(
        "Otra actualización de " + state.SystemName + " se está ejecutando en el directorio:" +
            kCr + state.TargetDir + kCr + "Espere a que termine antes de actualizar de nuevo",
        Icon::kError, Buttons::kOk, "Instalación de " + state.SystemName);
    return RunResult::kDirectoryInUse;
  }
  services.view.RunBegins();
  RunGuard guard(held);
  // Whichever part of the run ends the program first removes the temporaries it created.
  SettlingDialogs dialogs(services.dialogs);

  dialogs.PumpEvents();
  // Reading the ledger reports nothing; the error policy applies from here on.
  const std::string stamp_line = ReadVersionFile(state, held);
  UpdateRun run(state, services, dialogs, held);
  services.view.SetDescripcion("Analizando:" + std::string(kCr) + state.ExeBasePath);
  if (run.stream().OpenPackage() == StepOutcome::kAbandoned) return run.Abandon();
  services.view.SetProgresoMax(state.FileCount + 1);
  // Folders: one that stands as a link, or as a file, is refused before any file changes.
  if (run.CheckTargetFolders() == StepOutcome::kAbandoned) return run.Abandon();

  if (run.InstallSelectedRecords() == StepOutcome::kAbandoned) return run.Abandon();
  run.KeepDatesOfFilesNotInstalled();
  if (run.RewriteLedger(stamp_line) == StepOutcome::kAbandoned) return run.Abandon();
  return run.Summarize();
}

}  // namespace actualiza
