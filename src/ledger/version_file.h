#ifndef ACTUALIZA_LEDGER_VERSION_FILE_H_
#define ACTUALIZA_LEDGER_VERSION_FILE_H_

#include <string>

#include "core/held_folders.h"
#include "core/step_runner.h"
#include "core/update_state.h"
#include "platform/file_system.h"

namespace actualiza {

// The ledger's file name in TargetDir.
inline constexpr char kVersionFileName[] = "Versión.Dat";

// The name in TargetDir under which a rewrite prepares the new ledger before it takes the
// ledger's place. One left behind by an interrupted rewrite is removed by the next rewrite.
inline constexpr char kVersionTempFileName[] = "Versión.Dat.tmp";

// Merges the ledger of state.TargetDir into state.FileTable: package entries get their
// InstalledDate and UpToDate, lines that name no package entry are appended as carried-over
// entries. Returns the ledger's first line (empty without a ledger). Reports nothing and never
// fails: what cannot be read counts as absent, and so does anything at the ledger's name that is
// not an ordinary file. A line longer than kMaxTextLine ends the reading as a failed read does:
// the lines before it stand (a first line that long reads as an empty one).
//
// Every entry line is read, up to a bound far above what any real ledger holds: 131,064 lines (the
// largest package's 32,766 with the carried-over lines of three more such packages) and 48 MiB of
// their text. Lines beyond it are not read.
//
// A line without "]" at or after its second character yields no name; such a line (an empty line
// among them) counts toward the bound of lines read but neither matches nor is carried over. A
// date-time that the calendar cannot hold reads as 0: it never makes an entry up to date, and a
// carried-over line holding it is not written back.
//
// The ledger and the files it names are looked at in the run's held folders, `folders`.
std::string ReadVersionFile(UpdateState& state, HeldFolders& folders);

// Rewrites the ledger from state.FileTable. Every file operation runs through `runner`. The new
// content is prepared in kVersionTempFileName and renamed over the ledger only when it is
// complete: a failed or abandoned rewrite leaves the old ledger whole.
// Returns kDone when the new ledger is in place, kSkipped when a skipped step left the old ledger
// in place (the temporary file is then removed), and kAbandoned when the runner abandoned a step,
// so the caller stops too (the temporary file is then removed when it can be, and is otherwise
// left to the run's record of temporaries, or to the next rewrite).
// The ledger lies in `directory`, the held target directory.
StepOutcome WriteVersionFile(const UpdateState& state, const std::string& stamp_line,
                             Folder& directory, StepRunner& runner);

}  // namespace actualiza

#endif  // ACTUALIZA_LEDGER_VERSION_FILE_H_
