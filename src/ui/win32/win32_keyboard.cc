#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "ui/win32/text.h"
#include "ui/win32/win32_controls.h"

// Win32Controls: the keyboard, the focus, and pressing a button.
namespace actualiza {

namespace {

// The access key of a caption: the character after a single '&', upper-cased; 0 when none.
wchar_t AccessKey(const std::wstring& caption) {
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != L'&') continue;
    if (caption[i + 1] == L'&') {
      ++i;
      continue;
    }
    return static_cast<wchar_t>(std::towupper(caption[i + 1]));
  }
  return 0;
}

}  // namespace

bool Win32Controls::Usable(const Entry& entry) const {
  return entry.window != nullptr && ::IsWindowVisible(entry.window) &&
         ::IsWindowEnabled(entry.window);
}

void Win32Controls::Press(Entry& entry) {
  if (entry.spec->kind == ControlKind::kCheckBox) {
    LRESULT state = ::SendMessageW(entry.window, BM_GETCHECK, 0, 0);
    ::SendMessageW(entry.window, BM_SETCHECK, state == BST_UNCHECKED ? BST_CHECKED : BST_UNCHECKED,
                   0);
    ::SetFocus(entry.window);
    return;
  }
  if (entry.spec->kind != ControlKind::kPushButton || !on_click_) return;
  // The handler may run for long and pump messages; it gets its own copy of the name.
  std::string name(entry.spec->name);
  on_click_(name);
}

bool Win32Controls::HandleKey(const MSG& message) {
  // Without a focused window the system sends even plain keys as system keys; bit 29 tells
  // whether Alt was down.
  const bool plain_system_key =
      message.message == WM_SYSKEYDOWN && (message.lParam & (1 << 29)) == 0;
  if (message.message == WM_KEYDOWN || plain_system_key) {
    const bool control_key = ::GetKeyState(VK_CONTROL) < 0;
    const bool alt_key = ::GetKeyState(VK_MENU) < 0;
    switch (message.wParam) {
      case VK_TAB: {
        if (control_key || alt_key) return false;
        std::vector<Entry*> usable;
        for (std::string_view name : tab_order_) {
          Entry* entry = Find(name);
          if (entry != nullptr && Usable(*entry)) usable.push_back(entry);
        }
        if (usable.empty()) return true;
        HWND focus = ::GetFocus();
        size_t current = usable.size();
        for (size_t i = 0; i < usable.size(); ++i) {
          if (usable[i]->window == focus || ::IsChild(usable[i]->window, focus)) current = i;
        }
        const bool backwards = ::GetKeyState(VK_SHIFT) < 0;
        size_t next = 0;
        if (current == usable.size()) {
          next = backwards ? usable.size() - 1 : 0;
        } else {
          next = backwards ? (current + usable.size() - 1) % usable.size()
                           : (current + 1) % usable.size();
        }
        ::SetFocus(usable[next]->window);
        if (usable[next]->spec->kind == ControlKind::kTextBox) {
          ::SendMessageW(usable[next]->window, EM_SETSEL, 0, -1);
        }
        return true;
      }
      case VK_RETURN: {
        if (control_key || alt_key) return false;
        Entry* focused = FindByWindow(::GetFocus());
        if (focused != nullptr && focused->spec->kind == ControlKind::kPushButton) {
          if (Usable(*focused)) Press(*focused);
          return true;
        }
        if (Entry* button = Find(default_button_); button != nullptr && Usable(*button)) {
          Press(*button);
        }
        return true;
      }
      case VK_ESCAPE: {
        if (Entry* button = Find(cancel_button_); button != nullptr && Usable(*button)) {
          Press(*button);
        }
        return true;
      }
      default:
        return false;
    }
  }
  if (message.message == WM_SYSCHAR) {
    const wchar_t key = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(message.wParam)));
    for (Entry& entry : entries_) {
      if (entry.spec->kind != ControlKind::kPushButton &&
          entry.spec->kind != ControlKind::kCheckBox) {
        continue;
      }
      if (!Usable(entry) || AccessKey(WindowText(entry.window)) != key) continue;
      Press(entry);
      return true;
    }
  }
  return false;
}

bool Win32Controls::HasFocus(const Entry& entry) const {
  HWND focus = ::GetFocus();
  return focus != nullptr && (focus == entry.window || ::IsChild(entry.window, focus));
}

void Win32Controls::FocusNextUsable(const Entry& from) {
  // A control that loses the focus by being disabled or hidden passes it on along the tab order,
  // as a dialog does; without a window to hold it, no key would reach the window's keyboard
  // handling.
  auto at = std::find(tab_order_.begin(), tab_order_.end(), from.spec->name);
  const size_t start = at == tab_order_.end() ? 0 : static_cast<size_t>(at - tab_order_.begin());
  for (size_t step = 1; step <= tab_order_.size(); ++step) {
    Entry* next = Find(tab_order_[(start + step) % tab_order_.size()]);
    if (next != nullptr && Usable(*next)) {
      ::SetFocus(next->window);
      return;
    }
  }
  ::SetFocus(client_);
}

void Win32Controls::SetFocus(std::string_view control) {
  if (HWND window = Control(control)) ::SetFocus(window);
}

bool Win32Controls::HandleActivate(WPARAM wparam) {
  // The control that had the focus gets it back when the window is active again, as in a
  // dialog, for instance after a message box; at first the first control of the tab order.
  if (LOWORD(wparam) == WA_INACTIVE) {
    HWND focus = ::GetFocus();
    if (focus != nullptr && ::IsChild(client_, focus)) saved_focus_ = focus;
    return false;
  }
  HWND target = nullptr;
  if (saved_focus_ != nullptr && ::IsWindow(saved_focus_) && ::IsWindowVisible(saved_focus_) &&
      ::IsWindowEnabled(saved_focus_)) {
    target = saved_focus_;
  } else {
    for (std::string_view name : tab_order_) {
      Entry* entry = Find(name);
      if (entry != nullptr && Usable(*entry)) {
        target = entry->window;
        break;
      }
    }
  }
  if (target == nullptr) return false;
  ::SetFocus(target);
  return true;
}

}  // namespace actualiza
