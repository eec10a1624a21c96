#include "ui/win32/window_guard.h"

#include <windows.h>

namespace actualiza {

namespace {

void WakeModalLoop() { ::PostThreadMessageW(::GetCurrentThreadId(), WM_NULL, 0, 0); }

}  // namespace

void GuardHandler(const std::function<void()>& handler) { RunEventHandler(handler, WakeModalLoop); }

}  // namespace actualiza
