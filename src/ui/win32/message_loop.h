#ifndef ACTUALIZA_UI_WIN32_MESSAGE_LOOP_H_
#define ACTUALIZA_UI_WIN32_MESSAGE_LOOP_H_

#include <windows.h>

#include <functional>

namespace actualiza {

// Handles one message as the program's windows expect it: the keys of a window built from a
// layout go to its controls first (see Win32Controls::HandleKey), then to the system's dialog
// navigation, and everything else to the window procedure.
void DispatchProgramMessage(MSG& message);

// Handles every message then pending and returns. A WM_QUIT is put back for the outer loop.
void PumpPendingMessages();

// Shows `window` and handles messages until `closed()` holds or the program's end has been
// recorded (see GuardHandler). Meanwhile every other visible top-level window of the thread is
// disabled, so the program's other windows take no input; they are enabled again, and `window`
// hidden, before this returns. `focus` gets the keyboard focus first.
void RunModal(HWND window, HWND focus, const std::function<bool()>& closed);

}  // namespace actualiza

#endif  // ACTUALIZA_UI_WIN32_MESSAGE_LOOP_H_
