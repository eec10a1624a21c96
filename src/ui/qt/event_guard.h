#ifndef ACTUALIZA_UI_QT_EVENT_GUARD_H_
#define ACTUALIZA_UI_QT_EVENT_GUARD_H_

#include <functional>
#include <optional>

#include "core/dialog_services.h"

namespace actualiza {

// Runs one event handler of the program's windows. No exception may cross the toolkit's event
// loop: a ProgramEnded raised by a test's EndProgram is recorded here and every window of the
// program is closed without its unload handling, so that the modal loops return; whoever waited
// for them rethrows it with RethrowProgramEnd(). Any other exception is a defect: it is reported
// on the standard error stream and the program ends with ExitStatus::kFailure.
void GuardHandler(const std::function<void()>& handler);

// The end recorded by GuardHandler, if any, which is then forgotten.
std::optional<ExitStatus> TakeProgramEnd();

// Throws the recorded ProgramEnded, if any.
void RethrowProgramEnd();

}  // namespace actualiza

#endif  // ACTUALIZA_UI_QT_EVENT_GUARD_H_
