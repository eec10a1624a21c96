#ifndef ACTUALIZA_UPDATE_PROCESA_H_
#define ACTUALIZA_UPDATE_PROCESA_H_

#include "core/dialog_services.h"
#include "core/progress_view.h"
#include "core/update_state.h"
#include "platform/file_system.h"
#include "platform/removable_drive.h"
#include "update/group_pipeline.h"

namespace actualiza {

// What an update run needs from its surroundings.
struct RunServices {
  FileSystem& file_system;
  DialogServices& dialogs;
  ProgressView& view;
  RemovableDrive& drive;
  // How far a group of new copies may grow before it is put in place.
  GroupLimits group_limits{};
  // What makes a group handed over durable; null: a thread of its own where the file system may
  // sync beside its other calls, at once elsewhere.
  GroupExecutor* group_executor = nullptr;
  // Where the thread that inflates records ahead of the run reads the package's volume 0: a file
  // system of its own, since its reads are no steps of the run; null: none is inflated ahead.
  FileSystem* read_ahead_file_system = &SystemFileSystem();
};

enum class RunResult {
  kFinished,            // every selected file was installed
  kFinishedWithErrors,  // the run finished, but some file failed
  kAbandoned,           // the user cancelled a path or file access error
  kAlreadyRunning,      // a run was under way; this call did nothing
  kDirectoryInUse,      // another process runs an update in the directory; nothing was touched
};

// The name of the file that holds the target directory for a run, where the system cannot lock
// the directory itself.
inline constexpr char kRunLockFileName[] = "Versión.Dat.bloqueo";

// The update run: takes the target directory for this process alone (when another process holds
// it, says so and returns kDirectoryInUse without touching anything), merges the ledger, walks
// every record of the package, installs the selected ones in groups, rewrites the ledger and
// writes the summary into the view. Ends the program itself on a damaged package, a stale
// compressed copy that cannot be removed, or a volume the user gives up waiting for, removing
// first the temporary files the run made. Not re-entrant: the run processes window events, and a
// call made from a handler while a run is under way returns kAlreadyRunning at once without
// touching anything, so the window may call it from its button without guarding the call itself.
RunResult Procesa(UpdateState& state, RunServices& services);

}  // namespace actualiza

#endif  // ACTUALIZA_UPDATE_PROCESA_H_
