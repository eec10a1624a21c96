#include "ui/win32/message_loop.h"

#include <vector>

#include "ui/win32/win32_controls.h"
#include "ui/win32/window_guard.h"

namespace actualiza {

void DispatchProgramMessage(MSG& message) {
  HWND root = message.hwnd != nullptr ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  if (Win32Controls* controls = root != nullptr ? Win32Controls::ForWindow(root) : nullptr) {
    bool handled = false;
    GuardHandler([&] { handled = controls->HandleKey(message); });
    if (handled) return;
    if (::IsDialogMessageW(root, &message)) return;
  }
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
}

void PumpPendingMessages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    DispatchProgramMessage(message);
  }
}

void RunModal(HWND window, HWND focus, const std::function<bool()>& closed) {
  std::vector<HWND> disabled;
  struct Context {
    HWND window;
    std::vector<HWND>* disabled;
  } context{window, &disabled};
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND other, LPARAM parameter) -> BOOL {
        auto* found = reinterpret_cast<Context*>(parameter);
        if (other != found->window && ::IsWindowVisible(other) && ::IsWindowEnabled(other)) {
          found->disabled->push_back(other);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&context));
  for (HWND other : disabled) ::EnableWindow(other, FALSE);

  ::ShowWindow(window, SW_SHOW);
  ::SetForegroundWindow(window);
  if (focus != nullptr) ::SetFocus(focus);

  MSG message;
  while (!closed() && !ProgramEndPending()) {
    BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      ::PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (got < 0) break;
    DispatchProgramMessage(message);
  }

  // Enabled before the window goes, so that the system activates one of them in its place.
  for (HWND other : disabled) {
    if (::IsWindow(other)) ::EnableWindow(other, TRUE);
  }
  if (::IsWindow(window)) ::ShowWindow(window, SW_HIDE);
}

}  // namespace actualiza
