#ifndef ACTUALIZA_UI_WIN32_WINDOW_GUARD_H_
#define ACTUALIZA_UI_WIN32_WINDOW_GUARD_H_

#include <functional>

#include "ui/program_end.h"

namespace actualiza {

// Runs one message handler of the program's windows (see RunEventHandler): no exception crosses
// a window procedure. A recorded end posts WM_NULL to the thread, which wakes a modal loop
// waiting for a message; the loop sees ProgramEndPending() and leaves.
void GuardHandler(const std::function<void()>& handler);

}  // namespace actualiza

#endif  // ACTUALIZA_UI_WIN32_WINDOW_GUARD_H_
