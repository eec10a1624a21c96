#ifndef ACTUALIZA_UI_WIN32_WINDOW_GUARD_H_
#define ACTUALIZA_UI_WIN32_WINDOW_GUARD_H_

#include <functional>
#include <optional>

#include "core/dialog_services.h"

namespace actualiza {

// Runs one message handler of the program's windows. No exception may cross a window procedure:
// a ProgramEnded raised by a test's EndProgram is recorded here, and every modal loop of the
// program then ends without running an unload handling; whoever waited for them rethrows it with
// RethrowProgramEnd(). Any other exception is a defect: it is reported on the standard error
// stream and the program ends with ExitStatus::kFailure.
void GuardHandler(const std::function<void()>& handler);

// Whether an end has been recorded and not yet taken: modal loops leave at once.
bool ProgramEndPending();

// The end recorded by GuardHandler, if any, which is then forgotten.
std::optional<ExitStatus> TakeProgramEnd();

// Throws the recorded ProgramEnded, if any.
void RethrowProgramEnd();

}  // namespace actualiza

#endif  // ACTUALIZA_UI_WIN32_WINDOW_GUARD_H_
