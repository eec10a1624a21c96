#ifndef ACTUALIZA_TESTS_UI_WIN32_LATER_H_
#define ACTUALIZA_TESTS_UI_WIN32_LATER_H_

#include <windows.h>

#include <functional>
#include <map>

namespace actualiza {

inline std::map<UINT_PTR, std::function<void()>>& PendingActions() {
  static std::map<UINT_PTR, std::function<void()>> pending;
  return pending;
}

// Runs `action` once, `milliseconds` from now, from whatever message loop of this thread is
// running then (a modal window's, a message box's), as a user's input would arrive. Returns an
// identifier for CancelLater().
inline UINT_PTR Later(UINT milliseconds, std::function<void()> action) {
  UINT_PTR id = ::SetTimer(nullptr, 0, milliseconds, [](HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    auto it = PendingActions().find(timer);
    if (it == PendingActions().end()) return;
    std::function<void()> run = std::move(it->second);
    PendingActions().erase(it);
    run();
  });
  PendingActions()[id] = std::move(action);
  return id;
}

// Forgets an action that has not run yet.
inline void CancelLater(UINT_PTR id) {
  ::KillTimer(nullptr, id);
  PendingActions().erase(id);
}

// Posts a key press to the window that has the keyboard focus, through the message queue.
inline void PressKey(WPARAM key) {
  HWND focus = ::GetFocus();
  ::PostMessageW(focus, WM_KEYDOWN, key, 1);
  ::PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
}

}  // namespace actualiza

#endif  // ACTUALIZA_TESTS_UI_WIN32_LATER_H_
