#include "platform/win/long_path.h"

#include <windows.h>

#include <string_view>

namespace actualiza {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

}  // namespace

std::wstring LongPathForm(const std::wstring& path) {
  const std::wstring_view view(path);
  const bool with_drive = view.size() >= 3 && IsLetter(view[0]) && view[1] == L':' &&
                          IsSeparator(view[2]);
  const bool on_share = view.size() >= 3 && IsSeparator(view[0]) && IsSeparator(view[1]) &&
                        view[2] != L'?' && view[2] != L'.';
  if (!with_drive && !on_share) return path;
  std::wstring full(path.size() + 16, L'\0');
  for (;;) {
    const DWORD n =
        ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return path;
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n);  // n counts the terminating NUL when the buffer was too small
  }
  const std::wstring_view made(full);
  if (made.size() >= 3 && IsLetter(made[0]) && made[1] == L':' && made[2] == L'\\') {
    return L"\\\\?\\" + full;
  }
  if (made.starts_with(L"\\\\") && made.size() > 2 && made[2] != L'.' && made[2] != L'?') {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return path;  // a device, as the system reads it: left as the program formed it
}

}  // namespace actualiza
