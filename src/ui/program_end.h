#ifndef ACTUALIZA_UI_PROGRAM_END_H_
#define ACTUALIZA_UI_PROGRAM_END_H_

#include <functional>
#include <optional>

#include "core/dialog_services.h"

namespace actualiza {

// What a front end does once an end of the program has been recorded, so that every modal loop
// of its windows returns without running an unload handling.
using ProgramEndWake = void (*)();

// Runs one event handler of the program's windows. No exception may cross a toolkit's event
// loop: a ProgramEnded raised by a test's EndProgram is recorded here (the first one, until it is
// taken) and `wake` is called; whoever waited for the modal loops rethrows it with
// RethrowProgramEnd(). Any other exception is a defect: it is reported on the standard error
// stream and the program ends at once with ExitStatus::kFailure.
void RunEventHandler(const std::function<void()>& handler, ProgramEndWake wake);

// Whether an end has been recorded and not yet taken: modal loops leave at once.
bool ProgramEndPending();

// The end recorded by RunEventHandler, if any, which is then forgotten.
std::optional<ExitStatus> TakeProgramEnd();

// Throws the recorded ProgramEnded, if any.
void RethrowProgramEnd();

}  // namespace actualiza

#endif  // ACTUALIZA_UI_PROGRAM_END_H_
