#include "update/procesa.h"

#include <string>
#include <unordered_set>

#include "core/step_runner.h"
#include "ledger/version_file.h"
#include "package/package_stream.h"
#include "platform/cp1252.h"
#include "update/entry_index.h"
#include "update/install_record.h"

namespace actualiza {
namespace {

constexpr char kCr[] = "\r";
constexpr char kCrLf[] = "\r\n";

// One run at a time in the process. The flag is cleared however the run ends, also when the end
// of the program unwinds through it.
bool run_under_way = false;

class RunGuard {
 public:
  RunGuard() { run_under_way = true; }
  ~RunGuard() { run_under_way = false; }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;
};

// After a failed installation the ledger must go on recording what the directory held before:
// the entry that decided about the record gets its old date back, and so does every entry that
// names the failed file, whichever entry decided (an entry with an empty name decides about
// every record that it follows in the table).
void SetDatesBack(FileTable& table, int matched_index, const std::string& target_name) {
  if (matched_index != 0) table[matched_index].PackageDate = table[matched_index].InstalledDate;
  const std::string key = UpperCase(target_name);
  for (int i = 1; i <= table.LastIndex(); ++i) {
    FileEntry& entry = table[i];
    if (!entry.Name.empty() && UpperCase(entry.Name) == key)
      entry.PackageDate = entry.InstalledDate;
  }
}

}  // namespace

RunResult Procesa(UpdateState& state, RunServices& services) {
  if (run_under_way) return RunResult::kAlreadyRunning;
  RunGuard guard;

  FileSystem& fs = services.file_system;
  DialogServices& dialogs = services.dialogs;
  ProgressView& view = services.view;
  RunValues values;

  // 1.
  dialogs.PumpEvents();
  // 2. Reading the ledger reports nothing; the error policy applies from here on.
  const std::string stamp_line = ReadVersionFile(state, fs);
  const EntryIndex entries(state.FileTable);
  ErrorPolicy policy(dialogs, [&values] { return TargetNameOf(values.RecordName); });

  // 3.
  view.SetDescripcion("Analizando:" + std::string(kCr) + state.ExeBasePath);
  // 4.
  PackageStream stream(state, ReaderServices{fs, dialogs, view, services.drive, policy});
  if (stream.OpenPackage() == StepOutcome::kAbandoned) return RunResult::kAbandoned;
  // 5.
  view.SetProgresoMax(state.FileCount + 1);

  // 6. Window events are processed before the first record and after each installed one, never
  // between records that are passed over.
  InstallContext context{state, fs, dialogs, view, policy, stream, values};
  // Upper-cased names of the files installed by this run.
  std::unordered_set<std::string> installed_names;
  bool after_install = true;
  for (;;) {
    if (after_install) {
      if (values.RecordIndex > state.FileCount - 1) break;
      dialogs.PumpEvents();  // 6a
    }
    if (values.RecordIndex == state.FileCount) break;  // 6b

    RecordHeader header;  // 6c
    if (stream.ReadRecordHeader(header) == StepOutcome::kAbandoned) return RunResult::kAbandoned;
    values.RecordName = header.name;
    values.DataLength = header.data_length;
    const std::string target_name = TargetNameOf(header.name);

    // 6d. With no matching entry the previous record's decision stands.
    if (int match = entries.LastMatch(target_name); match != 0) {
      values.DoUpdate = !state.FileTable[match].UpToDate;
      values.MatchedIndex = match;
    }
    // 6e.
    if (view.Check1State() != CheckState::kUnchecked) values.DoUpdate = true;

    if (!values.DoUpdate) {  // 6f
      if (stream.SkipRecordData(header.data_length) == StepOutcome::kAbandoned) {
        return RunResult::kAbandoned;
      }
      ++values.RecordIndex;
      view.SetProgresoValue(values.RecordIndex + 1);
      after_install = false;
      continue;
    }

    // 6g.
    if (InstallRecord(context, header.name, header.data_length) == StepOutcome::kAbandoned) {
      return RunResult::kAbandoned;
    }
    view.SetProgresoValue(values.RecordIndex + 1);
    // 6h.
    if (values.FileFailed) {
      SetDatesBack(state.FileTable, values.MatchedIndex, target_name);
      values.AnyFailed = true;
    } else {
      installed_names.insert(UpperCase(target_name));
    }
    // 6i.
    values.FileFailed = false;
    ++values.RecordIndex;
    after_install = true;
  }

  // The installed files reach the disk before the ledger names them.
  if (SyncInstalledFiles(context) == StepOutcome::kAbandoned) return RunResult::kAbandoned;

  // A package entry whose file neither was current nor came from a record of this run (the
  // package holds no record for it) keeps the date the ledger gave it, so that the ledger never
  // claims a version the directory does not hold.
  for (int i = 1; i <= state.FileCount && i <= state.FileTable.LastIndex(); ++i) {
    FileEntry& entry = state.FileTable[i];
    if (!entry.UpToDate && !installed_names.contains(UpperCase(entry.Name))) {
      entry.PackageDate = entry.InstalledDate;
    }
  }

  // 7.
  if (WriteVersionFile(state, stamp_line, fs, policy) == StepOutcome::kAbandoned) {
    return RunResult::kAbandoned;
  }

  // 8.
  AppendToFiles(view, std::to_string(values.UpdatedCount) + " archivo(s) actualizado(s).." + kCrLf);
  if (values.UpdatedCount == 0 && !values.AnyFailed) {
    AppendToFiles(view, "Los archivos ya están actualizados.");
  }
  // 9.
  MoveFilesCaretToEnd(view);
  // 10.
  view.SetLabel2("La actualización de " + state.SystemName +
                 (values.AnyFailed ? " finalizó con errores por favor verifique"
                                   : " finalizó satisfactoriamente"));
  return values.AnyFailed ? RunResult::kFinishedWithErrors : RunResult::kFinished;
}

}  // namespace actualiza
