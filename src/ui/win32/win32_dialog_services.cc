#include "ui/win32/win32_dialog_services.h"

#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ui/win32/message_loop.h"
#include "ui/win32/text.h"

namespace actualiza {

namespace {

UINT IconStyle(Icon icon) {
  switch (icon) {
    case Icon::kError:
      return MB_ICONERROR;
    case Icon::kQuestion:
      return MB_ICONQUESTION;
    case Icon::kInformation:
      return MB_ICONINFORMATION;
    case Icon::kNone:
      break;
  }
  return 0;
}

UINT ButtonStyle(Buttons buttons) {
  switch (buttons) {
    case Buttons::kOk:
      return MB_OK;
    case Buttons::kRetryCancel:
      return MB_RETRYCANCEL | MB_DEFBUTTON1;
    case Buttons::kYesNo:
      return MB_YESNO | MB_DEFBUTTON2;
  }
  return MB_OK;
}

// The buttons whose captions a box of each kind gets.
std::vector<int> ButtonIds(Buttons buttons) {
  switch (buttons) {
    case Buttons::kOk:
      return {IDOK};
    case Buttons::kRetryCancel:
      return {IDRETRY, IDCANCEL};
    case Buttons::kYesNo:
      return {IDYES, IDNO};
  }
  return {};
}

// The box being shown on this thread, whose buttons the hook relabels when it is activated.
struct PendingBox {
  HHOOK hook = nullptr;
  std::vector<int> ids;
  bool relabelled = false;
};
thread_local PendingBox* pending_box = nullptr;

LRESULT CALLBACK RelabelHook(int code, WPARAM wparam, LPARAM lparam) {
  PendingBox* box = pending_box;
  if (box == nullptr) return ::CallNextHookEx(nullptr, code, wparam, lparam);
  if (code == HCBT_ACTIVATE && !box->relabelled) {
    HWND window = reinterpret_cast<HWND>(wparam);
    wchar_t class_name[16] = {};
    ::GetClassNameW(window, class_name, 16);
    // The first dialog activated after the call is the box itself.
    if (std::wstring_view(class_name) == L"#32770") {
      box->relabelled = true;
      for (int id : box->ids) {
        HWND button = ::GetDlgItem(window, id);
        // A box with the single button OK may give it the identifier of Cancel.
        if (button == nullptr && id == IDOK) button = ::GetDlgItem(window, IDCANCEL);
        if (button != nullptr) ::SetWindowTextW(button, SpanishCaption(id));
      }
    }
  }
  return ::CallNextHookEx(box->hook, code, wparam, lparam);
}

Answer ToAnswer(int result, Buttons buttons) {
  switch (result) {
    case IDOK:
      return Answer::kOk;
    case IDRETRY:
      return Answer::kRetry;
    case IDCANCEL:
      // Esc on a box with the single button OK answers OK.
      return buttons == Buttons::kOk ? Answer::kOk : Answer::kCancel;
    case IDYES:
      return Answer::kYes;
    case IDNO:
      return Answer::kNo;
    default:
      break;
  }
  // The box could not be shown.
  return EscapeAnswer(buttons);
}

}  // namespace

const wchar_t* SpanishCaption(int button_id) {
  switch (button_id) {
    case IDOK:
      return L"Aceptar";
    case IDRETRY:
      return L"Reintentar";
    case IDCANCEL:
      return L"Cancelar";
    case IDYES:
      return L"S\u00ed";
    case IDNO:
      return L"No";
    default:
      return nullptr;
  }
}

Answer Win32DialogServices::ShowMessageBox(const std::string& text, Icon icon, Buttons buttons,
                                           const std::optional<std::string>& title) {
  HWND owner = ::GetActiveWindow();
  UINT style = IconStyle(icon) | ButtonStyle(buttons) | MB_SETFOREGROUND;
  if (owner == nullptr) style |= MB_TASKMODAL;
  std::wstring wide_text = ToDisplayText(text);
  std::wstring wide_title = ToWideText(title.value_or(kProgramTitle));

  PendingBox box;
  box.ids = ButtonIds(buttons);
  PendingBox* outer = pending_box;
  pending_box = &box;
  box.hook = ::SetWindowsHookExW(WH_CBT, RelabelHook, nullptr, ::GetCurrentThreadId());
  int result = ::MessageBoxW(owner, wide_text.c_str(), wide_title.c_str(), style);
  if (box.hook != nullptr) ::UnhookWindowsHookEx(box.hook);
  pending_box = outer;
  return ToAnswer(result, buttons);
}

void Win32DialogServices::PumpEvents() { PumpPendingMessages(); }

std::string Win32DialogServices::BrowseForFolder(const std::string& title) {
  std::wstring wide_title = ToWideText(title);
  BROWSEINFOW browse{};
  browse.hwndOwner = ::GetActiveWindow();
  browse.lpszTitle = wide_title.c_str();
  // Existing file-system directories only; the tree starts at the desktop, nothing preselected,
  // and the chooser makes no new folders.
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_NONEWFOLDERBUTTON;
  PIDLIST_ABSOLUTE item = ::SHBrowseForFolderW(&browse);
  if (item == nullptr) return std::string();
  wchar_t path[MAX_PATH] = {};
  if (!::SHGetPathFromIDListW(item, path)) path[0] = L'\0';
  ::CoTaskMemFree(item);
  return FromWideText(path);
}

void Win32DialogServices::EndProgram(ExitStatus status) {
  std::fflush(nullptr);
  std::_Exit(static_cast<int>(status));
}

}  // namespace actualiza
