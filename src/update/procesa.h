#ifndef ACTUALIZA_UPDATE_PROCESA_H_
#define ACTUALIZA_UPDATE_PROCESA_H_

#include "core/dialog_services.h"
#include "core/progress_view.h"
#include "core/update_state.h"
#include "platform/file_system.h"
#include "platform/removable_drive.h"

namespace actualiza {

// What an update run needs from its surroundings.
struct RunServices {
  FileSystem& file_system;
  DialogServices& dialogs;
  ProgressView& view;
  RemovableDrive& drive;
};

enum class RunResult {
  kFinished,            // every selected file was installed
  kFinishedWithErrors,  // the run finished, but some file failed
  kAbandoned,           // the user cancelled a path or file access error
  kAlreadyRunning,      // a run was under way; this call did nothing
};

// The update run: merges the ledger, walks every record of the package, installs the selected
// ones, rewrites the ledger and writes the summary into the view. Ends the program itself on a
// damaged package, a stale temporary copy that cannot be removed, or a volume the user gives up
// waiting for. Not re-entrant: the run processes window events, and a call made from a handler
// while a run is under way returns kAlreadyRunning at once without touching anything, so the
// window may call it from its button without guarding the call itself.
RunResult Procesa(UpdateState& state, RunServices& services);

}  // namespace actualiza

#endif  // ACTUALIZA_UPDATE_PROCESA_H_
