#ifndef ACTUALIZA_UPDATE_INSTALL_RECORD_H_
#define ACTUALIZA_UPDATE_INSTALL_RECORD_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/dialog_services.h"
#include "core/progress_view.h"
#include "core/step_runner.h"
#include "core/update_state.h"
#include "package/package_stream.h"
#include "platform/file_system.h"

namespace actualiza {

// The values of one update run. They start at 0, false or empty with each run.
struct RunValues {
  // 0-based index of the record being handled.
  int RecordIndex = 0;
  // The current record is to be installed. Carries over from record to record.
  bool DoUpdate = false;
  // Index in FileTable of the entry that last decided DoUpdate; 0 while none has.
  int MatchedIndex = 0;
  // Installing the current record failed; reset after each installed record.
  bool FileFailed = false;
  bool AnyFailed = false;
  // Files replaced in this run.
  int UpdatedCount = 0;
  // The header of the last record read; the name stays until the next header is read.
  std::string RecordName;
  int32_t DataLength = 0;
  // The last error text of the decompression in this run.
  std::string GunzipErrorText;
  // Files installed new whose content is not yet known to be on stable storage, and whether any
  // file took its name in the directory since the last SyncInstalledFiles.
  std::vector<std::string> UnsyncedFiles;
  bool RenamedAny = false;
};

// What installing a record needs from the run.
struct InstallContext {
  const UpdateState& state;
  FileSystem& file_system;
  DialogServices& dialogs;
  ProgressView& view;
  StepRunner& runner;
  PackageStream& stream;
  RunValues& values;
};

// The record name without its last 7 characters (the ".BAK.gz" suffix): the installed file's
// name. Empty when the name has 7 characters or fewer.
std::string TargetNameOf(std::string_view record_name);

// Whether a record name yields names that stay inside the target directory: at least 8
// characters, no "/", "\", ":" or NUL, and a target name other than "." and "..".
bool IsPlainRecordName(std::string_view record_name);

// Installs the record whose header the stream has just read; the stream stands at its data.
// The data is decompressed on its way from the package into TargetName + ".BAK", and that copy,
// made durable, is renamed over the installed file, which is therefore never missing. Whatever
// stands at TargetName + ".BAK.gz", where a compressed copy of the record may have been left by
// an earlier run, is removed first. On
// return the stream stands behind the record's data; values.FileFailed is set when the file was
// not replaced, and values.UpdatedCount has grown when it was.
//
// A name that is not a plain file name ends the program as a damaged package before anything is
// written. A temporary name occupied by something that cannot be removed ends the program too.
// Returns kAbandoned when the runner abandoned a step; the record's temporary copies are removed
// first, so that an abandoned run leaves none behind.
StepOutcome InstallRecord(InstallContext& context, const std::string& record_name,
                          int32_t data_length);

// Makes the files installed so far, and their names, durable: called before the ledger records
// them, so that it never lists a file whose content a crash could still lose. One step under the
// run's error policy; nothing to do when no file was installed.
StepOutcome SyncInstalledFiles(InstallContext& context);

// Removes whatever stands at `path`, except a directory. True when nothing stands there
// afterwards, also when there was nothing; false when the removal failed. Never reports.
bool DeleteIfPresent(FileSystem& file_system, const std::string& path);

// Appends `text` to the list of files.
void AppendToFiles(ProgressView& view, const std::string& text);

// Moves the caret of the list of files behind its last character.
void MoveFilesCaretToEnd(ProgressView& view);

}  // namespace actualiza

#endif  // ACTUALIZA_UPDATE_INSTALL_RECORD_H_
