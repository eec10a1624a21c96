// The common controls' header needs the system's before it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <string>

#include "ui/win32/text.h"
#include "ui/win32/win32_controls.h"
#include "ui/win32/logo.h"
#include "ui/win32/win32_fonts.h"

// Win32Controls: the operations of ControlSurface over the controls, and the frames that show
// the changes kept back.
namespace actualiza {

void Win32Controls::ShowAtFrameRate(std::set<std::string, std::less<>> controls,
                                    std::chrono::milliseconds interval) {
  deferred_ = std::move(controls);
  frame_interval_ = interval;
}

Win32Controls::Pending& Win32Controls::Defer(std::string_view control) {
  // The first change after a frame starts the wait for the next one; later changes join it. The
  // timer's message comes whenever messages are handled, the run's own pumping included.
  if (!frame_timer_set_ && client_ != nullptr) {
    frame_timer_set_ =
        ::SetTimer(client_, kFrameTimer, static_cast<UINT>(frame_interval_.count()), nullptr) != 0;
  }
  auto it = pending_.find(control);
  if (it == pending_.end()) it = pending_.emplace(std::string(control), Pending{}).first;
  return it->second;
}

void Win32Controls::ShowPending() {
  if (frame_timer_set_) {
    ::KillTimer(client_, kFrameTimer);
    frame_timer_set_ = false;
  }
  for (auto& [name, pending] : pending_) {
    Entry* entry = Find(name);
    if (entry == nullptr) continue;
    HWND window = entry->window;
    if (window != nullptr && !pending.appended.empty()) {
      // All the lines of a frame in one insertion at the end.
      const int length = ::GetWindowTextLengthW(window);
      ::SendMessageW(window, EM_SETSEL, length, length);
      ::SendMessageW(window, EM_REPLACESEL, FALSE,
                     reinterpret_cast<LPARAM>(pending.appended.c_str()));
    }
    if (window != nullptr && pending.caret_to_end) {
      const int length = ::GetWindowTextLengthW(window);
      ::SendMessageW(window, EM_SETSEL, length, length);
      ::SendMessageW(window, EM_SCROLLCARET, 0, 0);
    }
    if (window != nullptr && pending.value) ::SendMessageW(window, PBM_SETPOS, *pending.value, 0);
    if (pending.repaint) Invalidate(*entry);
  }
  pending_.clear();
}

void Win32Controls::SetText(std::string_view control, const std::string& text) {
  Entry* entry = Find(control);
  if (entry == nullptr) return;
  switch (entry->spec->kind) {
    case ControlKind::kLabel:
    case ControlKind::kFrame:
      entry->text = text;
      if (Deferred(control)) {
        Defer(control).repaint = true;
      } else {
        Invalidate(*entry);
      }
      break;
    case ControlKind::kMultiLineTextBox:
      entry->text = text;
      // The whole text replaces the lines still waiting for their frame.
      if (auto it = pending_.find(control); it != pending_.end()) it->second.appended.clear();
      ::SetWindowTextW(entry->window, ToDisplayText(text).c_str());
      break;
    case ControlKind::kTextBox:
    case ControlKind::kPushButton:
    case ControlKind::kCheckBox:
      ::SetWindowTextW(entry->window, ToWideText(text).c_str());
      break;
    default:
      break;
  }
}

std::string Win32Controls::Text(std::string_view control) {
  Entry* entry = Find(control);
  if (entry == nullptr) return std::string();
  switch (entry->spec->kind) {
    case ControlKind::kLabel:
    case ControlKind::kFrame:
    case ControlKind::kMultiLineTextBox:
      return entry->text;
    case ControlKind::kTextBox:
    case ControlKind::kPushButton:
    case ControlKind::kCheckBox:
      return FromWideText(WindowText(entry->window));
    default:
      return std::string();
  }
}

void Win32Controls::SetEnabled(std::string_view control, bool enabled) {
  Entry* entry = Find(control);
  if (entry == nullptr) return;
  entry->enabled = enabled;
  if (entry->window != nullptr) {
    const bool had_focus = HasFocus(*entry);
    ::EnableWindow(entry->window, enabled ? TRUE : FALSE);
    if (!enabled && had_focus) FocusNextUsable(*entry);
  } else {
    Invalidate(*entry);
  }
}

void Win32Controls::SetVisible(std::string_view control, bool visible) {
  Entry* entry = Find(control);
  if (entry == nullptr) return;
  entry->visible = visible;
  if (entry->window != nullptr) {
    const bool had_focus = HasFocus(*entry);
    ::ShowWindow(entry->window, visible ? SW_SHOWNA : SW_HIDE);
    if (!visible && had_focus) FocusNextUsable(*entry);
  } else {
    Invalidate(*entry);
  }
}

void Win32Controls::BringToFront(std::string_view control) {
  if (HWND window = Control(control)) {
    ::SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
}

void Win32Controls::SetPicture(std::string_view control, const std::string& encoded) {
  Entry* entry = Find(control);
  if (entry == nullptr || entry->spec->kind != ControlKind::kImage) return;
  const DecodedPicture decoded = DecodePicture(encoded, ::GetSysColor(COLOR_BTNFACE));
  if (decoded.bitmap == nullptr) return;
  if (entry->picture != nullptr) ::DeleteObject(entry->picture);
  entry->picture = decoded.bitmap;
  entry->picture_width = decoded.width;
  entry->picture_height = decoded.height;
  Invalidate(*entry);
}

void Win32Controls::SetFontPoints(std::string_view control, double points) {
  Entry* entry = Find(control);
  if (entry == nullptr) return;
  entry->points = points;
  HFONT font = CreateLayoutFont(entry->spec->font, points, dpi_);
  if (entry->window != nullptr) {
    ::SendMessageW(entry->window, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  ::DeleteObject(entry->font);
  entry->font = font;
  Invalidate(*entry);
}

void Win32Controls::SetMaximum(std::string_view control, int maximum) {
  if (HWND bar = Control(control)) ::SendMessageW(bar, PBM_SETRANGE32, 0, maximum);
}

void Win32Controls::SetValue(std::string_view control, int value) {
  HWND bar = Control(control);
  if (bar == nullptr) return;
  if (Deferred(control)) {
    Defer(control).value = value;
  } else {
    ::SendMessageW(bar, PBM_SETPOS, value, 0);
  }
}

void Win32Controls::SetCaret(std::string_view control, size_t position) {
  Entry* entry = Find(control);
  if (entry == nullptr || entry->window == nullptr) return;
  // The position counts in the whole text, lines kept back included.
  ShowPending();
  std::string text = Text(control);
  // The position counts bytes of the program's text; the box counts UTF-16 units of the shown
  // text, in which every line break is CR LF.
  WPARAM shown = DisplayLength(text, position);
  ::SendMessageW(entry->window, EM_SETSEL, shown, static_cast<LPARAM>(shown));
  ::SendMessageW(entry->window, EM_SCROLLCARET, 0, 0);
}

void Win32Controls::AppendText(std::string_view control, const std::string& text) {
  Entry* entry = Find(control);
  if (entry == nullptr || entry->spec->kind != ControlKind::kMultiLineTextBox) {
    ControlSurface::AppendText(control, text);
    return;
  }
  // A CR that ended the text was shown as CR LF already; an LF that completes it adds nothing.
  std::string_view piece = text;
  if (!entry->text.empty() && entry->text.back() == '\r' && !piece.empty() && piece[0] == '\n') {
    piece.remove_prefix(1);
  }
  entry->text += text;
  if (Deferred(control)) {
    Defer(control).appended += ToDisplayText(piece);
    return;
  }
  // Inserting at the end keeps the cost of a line independent of the list's length.
  int length = ::GetWindowTextLengthW(entry->window);
  ::SendMessageW(entry->window, EM_SETSEL, length, length);
  ::SendMessageW(entry->window, EM_REPLACESEL, FALSE,
                 reinterpret_cast<LPARAM>(ToDisplayText(piece).c_str()));
}

void Win32Controls::MoveCaretToEnd(std::string_view control) {
  HWND box = Control(control);
  if (box == nullptr) return;
  if (Deferred(control)) {
    Defer(control).caret_to_end = true;
    return;
  }
  int length = ::GetWindowTextLengthW(box);
  ::SendMessageW(box, EM_SETSEL, length, length);
  ::SendMessageW(box, EM_SCROLLCARET, 0, 0);
}

CheckState Win32Controls::Check(std::string_view control) {
  HWND box = Control(control);
  if (box == nullptr) return CheckState::kUnchecked;
  switch (::SendMessageW(box, BM_GETCHECK, 0, 0)) {
    case BST_CHECKED:
      return CheckState::kChecked;
    case BST_INDETERMINATE:
      return CheckState::kGrayed;
    default:
      return CheckState::kUnchecked;
  }
}

}  // namespace actualiza
