#ifndef ACTUALIZA_UI_QT_EVENT_GUARD_H_
#define ACTUALIZA_UI_QT_EVENT_GUARD_H_

#include <functional>

#include "ui/program_end.h"

namespace actualiza {

// Runs one event handler of the Qt windows (see RunEventHandler). A recorded end closes every
// top-level window of the program without its close handling, so that the dialogs' modal loops
// return.
void GuardHandler(const std::function<void()>& handler);

}  // namespace actualiza

#endif  // ACTUALIZA_UI_QT_EVENT_GUARD_H_
