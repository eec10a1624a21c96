#ifndef ACTUALIZA_UPDATE_INSTALL_RECORD_H_
#define ACTUALIZA_UPDATE_INSTALL_RECORD_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/dialog_services.h"
#include "core/progress_view.h"
#include "core/step_runner.h"
#include "core/update_state.h"
#include "package/package_stream.h"
#include "platform/file_system.h"
#include "update/target_folders.h"

namespace actualiza {

// A record's new version, complete beside the installed file and waiting to take that file's
// name: closed under its temporary name, or, for a file that did not stand there, still open
// and without a name where the file system can make such files, so that it never appears under
// any name before it is whole and durable.
struct StagedCopy {
  std::string target_name;  // the installed file's name
  std::string target;       // its path
  std::string copy;         // the temporary copy's path
  bool replaces = false;    // something may stand at `target`: only a whole copy replaces it
  int matched_index = 0;    // the ledger entry that decided about the record
  uint64_t bytes = 0;       // the copy's length
  std::unique_ptr<File> unnamed;  // the open copy without a name, if it has none
  bool named_as_copy = false;     // the unnamed copy has since taken the name `copy`
};

// What the thread of a handed-over group did: its sync's result and, after a sync that succeeded,
// how many of the group's first copies, new files without a name, it gave their names, in record
// order.
struct GroupSync {
  Status synced;
  size_t named = 0;
};

// A staged group on its way into place: its copies in record order, the upper-cased names they
// occupy, and the copies its sync covers, by path and, when they have no name, open. A group
// handed over to be made durable on a thread of its own, while the run stages the records after
// it, holds that thread's result to come, and the flag that stops it naming copies; its copies
// are put in place, and listed, once that result is in.
struct SyncingGroup {
  std::vector<StagedCopy> copies;
  std::unordered_set<std::string> names;
  std::vector<std::string> durable;
  std::vector<File*> durable_unnamed;
  std::future<GroupSync> synced;
  std::shared_ptr<std::atomic<bool>> stop;
};

// The values of one update run. They start at 0, false or empty with each run.
struct RunValues {
  // 0-based index of the record being handled.
  int RecordIndex = 0;
  // The current record is to be installed. Carries over from record to record.
  bool DoUpdate = false;
  // Index in FileTable of the entry that last decided DoUpdate; 0 while none has.
  int MatchedIndex = 0;
  bool AnyFailed = false;
  // Files replaced in this run.
  int UpdatedCount = 0;
  // The name of the last record header read; it stays until the next header is read.
  std::string RecordName;
  // The last error text of the decompression in this run.
  std::string GunzipErrorText;
  // The copies staged since the group was last put in place, in record order, with their total
  // length and when the first of them was staged.
  std::vector<StagedCopy> Staged;
  // The upper-cased names the staged group occupies: each copy's target name and its own.
  std::unordered_set<std::string> StagedNames;
  uint64_t StagedBytes = 0;
  std::chrono::steady_clock::time_point StagedSince;
  // The group whose sync is under way, if any; never more than one.
  std::optional<SyncingGroup> Syncing;
  // Files installed new whose content is not yet known to be on stable storage, and whether any
  // file took its name in the directory since the last SyncInstalledFiles.
  std::vector<std::string> UnsyncedFiles;
  bool RenamedAny = false;
  // Upper-cased names of the files installed by this run.
  std::unordered_set<std::string> InstalledNames;
  // The upper-cased names that stood in the target directory when the run listed it, before its
  // first record was staged; nothing when that listing has not been made or failed.
  std::optional<std::unordered_set<std::string>> ListedNames;
  bool ListingTried = false;
  // The folders inside the target directory that the run's names reach.
  TargetFolders Folders;
};

// What installing a record needs from the run.
struct InstallContext {
  UpdateState& state;
  FileSystem& file_system;
  DialogServices& dialogs;
  ProgressView& view;
  StepRunner& runner;
  PackageStream& stream;
  RunValues& values;
};

// How far the staged group may grow before it is put in place: a bounded number of files and
// bytes, and a bounded time, so that the list of files never lags far behind the work.
struct GroupLimits {
  size_t files = 1024;
  uint64_t bytes = 64ull << 20;
  std::chrono::milliseconds age{250};
};

// Writes the record whose header the stream has just read to a new copy under the temporary
// name TargetName + ".BAK", decompressing its data on the way, and adds the closed copy to
// values.Staged; the installed file is not touched. On return the stream stands behind the
// record's data. A file that cannot be staged has failed on its own (its message was shown and
// the ledger date set back); the run goes on.
//
// A name that is not a plain file name ends the program as a damaged package before anything is
// written, and so does a stale compressed copy that cannot be removed. Returns kAbandoned when
// the runner abandoned a step; the record's copy is then removed.
StepOutcome StageRecord(InstallContext& context, const std::string& record_name,
                        int32_t data_length);

// Called before the record naming `target_name` is staged. The group handed over earlier takes
// its names once its sync is done, and at once when the record would use one of its names. The
// staged group is put in place when the record would use one of its names, and is handed over
// to be made durable when it is full; the record then starts a new one.
StepOutcome MakeRoomForRecord(InstallContext& context, const std::string& target_name,
                              const GroupLimits& limits);

// Puts every staged copy in place, the group handed over first: each group is made durable
// together, then each copy is renamed over its installed file in record order, listed as it
// takes its name. A copy whose sync was skipped, or that cannot take its name, fails: its old
// file stays, it is listed as "ERROR: name" and its ledger date goes back. Returns kAbandoned
// when the runner abandoned a step; the copies not yet in place are then removed.
StepOutcome PlaceStagedGroup(InstallContext& context);

// Removes every staged copy not yet in place, for a run that is being abandoned; a sync under
// way is waited for first.
void DiscardStagedGroup(InstallContext& context);

// Makes the files installed so far, and their names, durable: called before the ledger records
// them, so that it never lists a file whose content a crash could still lose. One step under the
// run's error policy; nothing to do when no file was installed.
StepOutcome SyncInstalledFiles(InstallContext& context);

// The file named `target_name` was not installed: the ledger must go on recording what the
// directory held before.
void RecordFailed(InstallContext& context, const std::string& target_name, int matched_index);

// Removes whatever stands at `path`, except a directory. True when nothing stands there
// afterwards, also when there was nothing; false when the removal failed. Never reports.
bool DeleteIfPresent(FileSystem& file_system, const std::string& path);

// Appends `text` to the list of files.
void AppendToFiles(ProgressView& view, const std::string& text);

// Moves the caret of the list of files behind its last character.
void MoveFilesCaretToEnd(ProgressView& view);

}  // namespace actualiza

#endif  // ACTUALIZA_UPDATE_INSTALL_RECORD_H_
