#include "ui/win32/win32_controls.h"

#include <commctrl.h>

#include <utility>

#include "ui/win32/logo.h"
#include "ui/win32/text.h"
#include "ui/win32/win32_fonts.h"
#include "ui/win32/win32_geometry.h"
#include "ui/win32/window_guard.h"

// Win32Controls: building the controls from a layout, finding them, and the messages of their
// containers. Painting, the keyboard and focus, and the control operations have files of their
// own beside this one.
namespace actualiza {

namespace {

constexpr wchar_t kControlsProperty[] = L"actualiza.controls";
constexpr int kFirstControlId = 100;

LRESULT CALLBACK ContainerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* controls = reinterpret_cast<Win32Controls*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (controls == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
  // A handler that ended the program in a test leaves the message answered with 0.
  LRESULT result = 0;
  GuardHandler([&] {
    if (!controls->HandleMessage(window, message, wparam, lparam, &result)) {
      result = ::DefWindowProcW(window, message, wparam, lparam);
    }
  });
  return result;
}

}  // namespace

const wchar_t* ContainerClassName() {
  static const wchar_t* name = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = ContainerProc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = L"ActualizaContainer";
    ::RegisterClassExW(&window_class);
    return L"ActualizaContainer";
  }();
  return name;
}

Win32Controls::~Win32Controls() {
  if (client_ != nullptr && ::IsWindow(client_)) ::RemovePropW(client_, kControlsProperty);
  for (Entry& entry : entries_) {
    if (entry.window != nullptr && ::IsWindow(entry.window)) {
      ::SetWindowLongPtrW(entry.window, GWLP_USERDATA, 0);
    }
    if (entry.font != nullptr) ::DeleteObject(entry.font);
    if (entry.picture != nullptr) ::DeleteObject(entry.picture);
  }
  if (logo_ != nullptr) ::DeleteObject(logo_);
}

Win32Controls* Win32Controls::ForWindow(HWND window) {
  return static_cast<Win32Controls*>(::GetPropW(window, kControlsProperty));
}

void Win32Controls::BuildControls(HWND client, const WindowSpec& layout,
                                  std::function<void(const std::string& name)> on_click) {
  INITCOMMONCONTROLSEX common{sizeof(common), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&common);
  client_ = client;
  on_click_ = std::move(on_click);
  ::SetPropW(client, kControlsProperty, this);
  dpi_ = ScreenDpi();
  logo_ = MakeLogoBitmap(::GetSysColor(COLOR_BTNFACE));
  HINSTANCE instance = ::GetModuleHandleW(nullptr);

  entries_.reserve(layout.controls.size());
  for (size_t i = 0; i < layout.controls.size(); ++i) {
    const ControlSpec& spec = layout.controls[i];
    Entry entry;
    entry.spec = &spec;
    entry.id = kFirstControlId + static_cast<int>(i);
    const Entry* parent = spec.container.empty() ? nullptr : Find(spec.container);
    entry.container = parent != nullptr ? parent->window : client;
    entry.bounds = ControlBounds(spec, dpi_);
    entry.points = spec.font.points;
    entry.font = CreateLayoutFont(spec.font, entry.points, dpi_);
    entry.text = std::string(spec.text);

    const wchar_t* window_class = nullptr;
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    DWORD ex_style = 0;
    switch (spec.kind) {
      case ControlKind::kTextBox:
        window_class = L"EDIT";
        style |= WS_TABSTOP | ES_AUTOHSCROLL;
        ex_style |= WS_EX_CLIENTEDGE;
        break;
      case ControlKind::kMultiLineTextBox:
        // The list is the record of the run; the program writes it, the user reads it.
        window_class = L"EDIT";
        style |= WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;
        if ((spec.flags & kVerticalScrollBar) != 0) style |= WS_VSCROLL;
        ex_style |= WS_EX_CLIENTEDGE;
        break;
      case ControlKind::kPushButton:
        window_class = L"BUTTON";
        style |=
            WS_TABSTOP | ((spec.flags & kDefaultButton) != 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        break;
      case ControlKind::kCheckBox:
        window_class = L"BUTTON";
        style |= WS_TABSTOP | BS_AUTOCHECKBOX;
        break;
      case ControlKind::kPage:
      case ControlKind::kFrame:
        window_class = ContainerClassName();
        style |= WS_CLIPCHILDREN;
        ex_style |= WS_EX_CONTROLPARENT;
        break;
      case ControlKind::kPictureBox:
        window_class = ContainerClassName();
        style |= WS_CLIPCHILDREN;
        ex_style |= WS_EX_CONTROLPARENT;
        if ((spec.flags & kSunkenBorder) != 0) ex_style |= WS_EX_CLIENTEDGE;
        break;
      case ControlKind::kProgressBar:
        window_class = PROGRESS_CLASSW;
        break;
      case ControlKind::kLabel:
      case ControlKind::kImage:
      case ControlKind::kLine:
        break;
    }
    if (window_class != nullptr) {
      std::wstring caption =
          spec.kind == ControlKind::kFrame ? std::wstring() : ToWideText(spec.text);
      entry.window = ::CreateWindowExW(
          ex_style, window_class, caption.c_str(), style, entry.bounds.left, entry.bounds.top,
          entry.bounds.right - entry.bounds.left, entry.bounds.bottom - entry.bounds.top,
          entry.container, reinterpret_cast<HMENU>(static_cast<INT_PTR>(entry.id)), instance,
          nullptr);
      if (window_class == ContainerClassName()) {
        ::SetWindowLongPtrW(entry.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      }
      ::SendMessageW(entry.window, WM_SETFONT, reinterpret_cast<WPARAM>(entry.font), FALSE);
      if (spec.kind == ControlKind::kTextBox || spec.kind == ControlKind::kMultiLineTextBox) {
        // No limit but the system's: a long run's list must not stop growing.
        ::SendMessageW(entry.window, EM_SETLIMITTEXT, 0, 0);
      }
    }
    if (spec.flags & kDefaultButton) default_button_ = std::string(spec.name);
    if (spec.flags & kCancelButton) cancel_button_ = std::string(spec.name);
    entries_.push_back(std::move(entry));
  }

  // Stacking: within each container the first control of the table is in front, so the windows
  // are raised from the back of the table to its front.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->window != nullptr) {
      ::SetWindowPos(it->window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
  }

  tab_order_ = TabOrder(layout);
}

Win32Controls::Entry* Win32Controls::Find(std::string_view name) {
  for (Entry& entry : entries_) {
    if (entry.spec->name == name) return &entry;
  }
  return nullptr;
}

const Win32Controls::Entry* Win32Controls::Find(std::string_view name) const {
  for (const Entry& entry : entries_) {
    if (entry.spec->name == name) return &entry;
  }
  return nullptr;
}

Win32Controls::Entry* Win32Controls::FindById(int id) {
  size_t index = static_cast<size_t>(id - kFirstControlId);
  return id >= kFirstControlId && index < entries_.size() ? &entries_[index] : nullptr;
}

Win32Controls::Entry* Win32Controls::FindByWindow(HWND window) {
  if (window == nullptr) return nullptr;
  for (Entry& entry : entries_) {
    if (entry.window == window) return &entry;
  }
  return nullptr;
}

HWND Win32Controls::Control(std::string_view name) const {
  const Entry* entry = Find(name);
  return entry != nullptr ? entry->window : nullptr;
}

void Win32Controls::Invalidate(const Entry& entry) {
  if (entry.window != nullptr) {
    ::InvalidateRect(entry.window, nullptr, TRUE);
  } else if (entry.container != nullptr) {
    ::InvalidateRect(entry.container, &entry.bounds, TRUE);
  }
}

bool Win32Controls::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                  LRESULT* result) {
  switch (message) {
    case WM_COMMAND: {
      Entry* entry = FindById(LOWORD(wparam));
      if (HIWORD(wparam) != BN_CLICKED || lparam == 0 || entry == nullptr ||
          entry->spec->kind != ControlKind::kPushButton) {
        return false;
      }
      Press(*entry);
      *result = 0;
      return true;
    }
    case WM_CTLCOLORSTATIC: {
      // The read-only list keeps the colours of a text box that can be written.
      Entry* entry = FindByWindow(reinterpret_cast<HWND>(lparam));
      if (entry == nullptr || entry->spec->kind != ControlKind::kMultiLineTextBox) return false;
      HDC dc = reinterpret_cast<HDC>(wparam);
      ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
      ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
      *result = reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
      return true;
    }
    case WM_TIMER:
      if (window != client_ || wparam != kFrameTimer) return false;
      ShowPending();
      *result = 0;
      return true;
    case WM_NCDESTROY:
      // A window leaves no property behind it.
      if (window == client_) ::RemovePropW(client_, kControlsProperty);
      return false;
    case WM_ACTIVATE:
      if (window != client_ || !HandleActivate(wparam)) return false;
      *result = 0;
      return true;
    case WM_DPICHANGED: {
      if (window != client_ || lparam == 0) return false;
      Rescale(HIWORD(wparam));
      const RECT& suggested = *reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(client_, nullptr, suggested.left, suggested.top,
                     suggested.right - suggested.left, suggested.bottom - suggested.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      *result = 0;
      return true;
    }
    case WM_PAINT: {
      Entry* container = FindByWindow(window);
      if (container == nullptr) return false;
      PAINTSTRUCT paint;
      HDC dc = ::BeginPaint(window, &paint);
      if (container->spec->kind == ControlKind::kFrame) PaintFrame(*container, dc);
      PaintWindowless(window, dc);
      ::EndPaint(window, &paint);
      *result = 0;
      return true;
    }
    default:
      return false;
  }
}

void Win32Controls::Rescale(int dpi) {
  if (dpi <= 0 || dpi == dpi_) return;
  dpi_ = dpi;
  for (Entry& entry : entries_) {
    entry.bounds = ControlBounds(*entry.spec, dpi_);
    HFONT font = CreateLayoutFont(entry.spec->font, entry.points, dpi_);
    if (entry.window != nullptr) {
      ::SetWindowPos(entry.window, nullptr, entry.bounds.left, entry.bounds.top,
                     entry.bounds.right - entry.bounds.left, entry.bounds.bottom - entry.bounds.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      ::SendMessageW(entry.window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    if (entry.font != nullptr) ::DeleteObject(entry.font);
    entry.font = font;
  }
  ::RedrawWindow(client_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

}  // namespace actualiza
