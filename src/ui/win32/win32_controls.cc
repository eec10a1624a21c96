#include "ui/win32/win32_controls.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <map>

#include "ui/twips.h"
#include "ui/win32/logo.h"
#include "ui/win32/text.h"
#include "ui/win32/win32_geometry.h"
#include "ui/win32/window_guard.h"

namespace actualiza {

namespace {

constexpr wchar_t kControlsProperty[] = L"actualiza.controls";
constexpr int kFirstControlId = 100;

bool FaceInstalled(const std::wstring& face) {
  static std::map<std::wstring, bool> known;
  if (auto it = known.find(face); it != known.end()) return it->second;
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  face.copy(wanted.lfFaceName, LF_FACESIZE - 1);
  bool found = false;
  HDC screen = ::GetDC(nullptr);
  ::EnumFontFamiliesExW(
      screen, &wanted,
      [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found_flag) -> int {
        *reinterpret_cast<bool*>(found_flag) = true;
        return 0;
      },
      reinterpret_cast<LPARAM>(&found), 0);
  ::ReleaseDC(nullptr, screen);
  known.emplace(face, found);
  return found;
}

RECT Geometry(const ControlSpec& spec, int dpi) {
  if (spec.kind == ControlKind::kLine) {
    // One pixel wide across its length.
    int x1 = TwipsToPixels(spec.left, dpi), y1 = TwipsToPixels(spec.top, dpi);
    int x2 = TwipsToPixels(spec.left + spec.width, dpi);
    int y2 = TwipsToPixels(spec.top + spec.height, dpi);
    RECT line{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    line.right = std::max(line.right, line.left + 1);
    line.bottom = std::max(line.bottom, line.top + 1);
    return line;
  }
  int left = TwipsToPixels(spec.left, dpi), top = TwipsToPixels(spec.top, dpi);
  return RECT{left, top, left + TwipsToPixels(spec.width, dpi),
              top + TwipsToPixels(spec.height, dpi)};
}

COLORREF RoleColor(ColorRole role) {
  switch (role) {
    case ColorRole::kWhite:
      return RGB(255, 255, 255);
    case ColorRole::kButtonText:
      return ::GetSysColor(COLOR_BTNTEXT);
    case ColorRole::kHighlight:
      return ::GetSysColor(COLOR_HIGHLIGHT);
    case ColorRole::kAppWorkspace:
      return ::GetSysColor(COLOR_APPWORKSPACE);
    case ColorRole::kWindowBackground:
      return ::GetSysColor(COLOR_WINDOW);
    case ColorRole::kStandard:
      break;
  }
  return ::GetSysColor(COLOR_BTNTEXT);
}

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

std::wstring WindowText(HWND window) {
  int length = ::GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  int copied = ::GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(std::max(copied, 0)));
  return text;
}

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

HFONT CreateLayoutFont(const FontSpec& spec, double points, int dpi) {
  const bool heavy = spec.face == kHeavyFace;
  // The layouts' faces where installed; else faces of the same kind that the system has.
  static const std::wstring kHeavyFaces[] = {L"Arial Black", L"Liberation Sans", L"DejaVu Sans",
                                             L"Arial"};
  static const std::wstring kSansFaces[] = {L"MS Sans Serif", L"Microsoft Sans Serif",
                                            L"Liberation Sans Narrow", L"DejaVu Sans Condensed",
                                            L"Tahoma"};
  std::wstring face =
      heavy ? kHeavyFaces[std::size(kHeavyFaces) - 1] : kSansFaces[std::size(kSansFaces) - 1];
  for (const std::wstring& candidate : heavy ? std::span<const std::wstring>(kHeavyFaces)
                                             : std::span<const std::wstring>(kSansFaces)) {
    if (FaceInstalled(candidate)) {
      face = candidate;
      break;
    }
  }
  LOGFONTW font{};
  font.lfHeight = -static_cast<LONG>(std::lround(points * dpi / 72.0));
  font.lfWeight = heavy ? FW_BLACK : (spec.bold ? FW_BOLD : FW_NORMAL);
  font.lfItalic = spec.italic ? TRUE : FALSE;
  font.lfUnderline = spec.underline ? TRUE : FALSE;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = DEFAULT_QUALITY;
  face.copy(font.lfFaceName, LF_FACESIZE - 1);
  return ::CreateFontIndirectW(&font);
}

Win32Controls::~Win32Controls() {
  if (client_ != nullptr && ::IsWindow(client_)) ::RemovePropW(client_, kControlsProperty);
  for (Entry& entry : entries_) {
    if (entry.window != nullptr && ::IsWindow(entry.window)) {
      ::SetWindowLongPtrW(entry.window, GWLP_USERDATA, 0);
    }
    if (entry.font != nullptr) ::DeleteObject(entry.font);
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
    entry.bounds = Geometry(spec, dpi_);
    entry.font = CreateLayoutFont(spec.font, spec.font.points, dpi_);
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
    case WM_NCDESTROY:
      // A window leaves no property behind it.
      if (window == client_) ::RemovePropW(client_, kControlsProperty);
      return false;
    case WM_ACTIVATE: {
      // The control that had the focus gets it back when the window is active again, as in a
      // dialog, for instance after a message box; at first the first control of the tab order.
      if (window != client_) return false;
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

void Win32Controls::PaintFrame(const Entry& frame, HDC dc) {
  RECT client;
  ::GetClientRect(frame.window, &client);
  HGDIOBJ old_font = ::SelectObject(dc, frame.font);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  RECT edge = client;
  edge.top += metrics.tmHeight / 2;
  ::DrawEdge(dc, &edge, EDGE_ETCHED, BF_RECT);
  std::wstring caption = ToWideText(frame.text);
  if (!caption.empty()) {
    caption = L" " + caption + L" ";
    ::SetBkMode(dc, OPAQUE);
    ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
    ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
    ::TextOutW(dc, TwipsToPixels(90, dpi_), 0, caption.c_str(), static_cast<int>(caption.size()));
  }
  ::SelectObject(dc, old_font);
}

void Win32Controls::PaintWindowless(HWND window, HDC dc) {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    const Entry& entry = *it;
    if (entry.window != nullptr || entry.container != window || !entry.visible) continue;
    RECT bounds = entry.bounds;
    switch (entry.spec->kind) {
      case ControlKind::kLabel: {
        if ((entry.spec->flags & kTransparent) == 0) {
          ::FillRect(dc, &bounds, ::GetSysColorBrush(COLOR_BTNFACE));
        }
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(
            dc, entry.enabled ? RoleColor(entry.spec->color) : ::GetSysColor(COLOR_GRAYTEXT));
        HGDIOBJ old_font = ::SelectObject(dc, entry.font);
        std::wstring shown = ToDisplayText(entry.text);
        UINT format = DT_LEFT | DT_TOP | DT_NOPREFIX | DT_EXPANDTABS;
        if ((entry.spec->flags & kWordWrap) != 0) format |= DT_WORDBREAK;
        ::DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &bounds, format);
        ::SelectObject(dc, old_font);
        break;
      }
      case ControlKind::kImage: {
        HDC source = ::CreateCompatibleDC(dc);
        HGDIOBJ old = ::SelectObject(source, logo_);
        ::SetStretchBltMode(dc, HALFTONE);
        ::SetBrushOrgEx(dc, 0, 0, nullptr);
        ::StretchBlt(dc, bounds.left, bounds.top, bounds.right - bounds.left,
                     bounds.bottom - bounds.top, source, 0, 0, kLogoWidth, kLogoHeight, SRCCOPY);
        ::SelectObject(source, old);
        ::DeleteDC(source);
        break;
      }
      case ControlKind::kLine: {
        HBRUSH brush = ::CreateSolidBrush(RoleColor(entry.spec->color));
        ::FillRect(dc, &bounds, brush);
        ::DeleteObject(brush);
        break;
      }
      default:
        break;
    }
  }
}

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

void Win32Controls::SetText(std::string_view control, const std::string& text) {
  Entry* entry = Find(control);
  if (entry == nullptr) return;
  switch (entry->spec->kind) {
    case ControlKind::kLabel:
    case ControlKind::kFrame:
      entry->text = text;
      Invalidate(*entry);
      break;
    case ControlKind::kMultiLineTextBox:
      entry->text = text;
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

void Win32Controls::BringToFront(std::string_view control) {
  if (HWND window = Control(control)) {
    ::SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
}

void Win32Controls::SetFocus(std::string_view control) {
  if (HWND window = Control(control)) ::SetFocus(window);
}

void Win32Controls::SetFontPoints(std::string_view control, double points) {
  Entry* entry = Find(control);
  if (entry == nullptr) return;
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
  if (HWND bar = Control(control)) ::SendMessageW(bar, PBM_SETPOS, value, 0);
}

void Win32Controls::SetCaret(std::string_view control, size_t position) {
  Entry* entry = Find(control);
  if (entry == nullptr || entry->window == nullptr) return;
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
  // Inserting at the end keeps the cost of a line independent of the list's length.
  int length = ::GetWindowTextLengthW(entry->window);
  ::SendMessageW(entry->window, EM_SETSEL, length, length);
  ::SendMessageW(entry->window, EM_REPLACESEL, FALSE,
                 reinterpret_cast<LPARAM>(ToDisplayText(piece).c_str()));
}

void Win32Controls::MoveCaretToEnd(std::string_view control) {
  HWND box = Control(control);
  if (box == nullptr) return;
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
