#ifndef ACTUALIZA_LEDGER_VERSION_FILE_H_
#define ACTUALIZA_LEDGER_VERSION_FILE_H_

#include <string>

#include "core/step_runner.h"
#include "platform/file_system.h"
#include "startup/update_state.h"

namespace actualiza {

// The ledger's file name in TargetDir.
inline constexpr char kVersionFileName[] = "Versión.Dat";

// Merges the ledger of state.TargetDir into state.FileTable: package entries get their
// InstalledDate and UpToDate, lines that name no package entry are appended as carried-over
// entries. Returns the ledger's first line (empty without a ledger). Reports nothing and never
// fails: what cannot be read counts as absent.
std::string ReadVersionFile(UpdateState& state, FileSystem& file_system);

// Rewrites the ledger from state.FileTable. Every file operation runs through `runner`. The new
// content replaces the old one only when it is complete: a failed or abandoned rewrite leaves the
// old ledger whole. Returns kAbandoned when the runner abandoned a step, so the caller stops too.
StepOutcome WriteVersionFile(const UpdateState& state, const std::string& stamp_line,
                             FileSystem& file_system, StepRunner& runner);

}  // namespace actualiza

#endif  // ACTUALIZA_LEDGER_VERSION_FILE_H_
