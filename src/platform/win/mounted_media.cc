#include <windows.h>

#include <algorithm>

#include "platform/removable_drive.h"
#include "platform/win/system_error.h"
#include "platform/win/wide_text.h"

namespace actualiza {

Result<std::optional<std::string>> MountedMedia::Find(const std::string& name) {
  bool any_root = false;
  for (const std::string& root : roots_) {
    std::optional<std::wstring> wide_root = Utf8ToWide(root);
    if (!wide_root || wide_root->empty()) continue;
    DWORD attributes = ::GetFileAttributesW(wide_root->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      DWORD code = attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : ERROR_DIRECTORY;
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY ||
          code == ERROR_INVALID_NAME) {
        continue;
      }
      return ErrorFromSystemCode(code);
    }
    any_root = true;
    std::wstring pattern = *wide_root;
    if (pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    std::vector<std::string> media;
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
      DWORD code = ::GetLastError();
      if (code != ERROR_FILE_NOT_FOUND) return ErrorFromSystemCode(code);
    } else {
      DWORD code = ERROR_NO_MORE_FILES;
      for (;;) {
        std::wstring entry = found.cFileName;
        if (entry != L"." && entry != L"..") media.push_back(WideToUtf8(entry));
        if (!::FindNextFileW(search, &found)) {
          code = ::GetLastError();
          break;
        }
      }
      ::FindClose(search);
      if (code != ERROR_NO_MORE_FILES) return ErrorFromSystemCode(code);
    }
    std::sort(media.begin(), media.end());
    for (const std::string& medium : media) {
      std::string path = JoinPath(JoinPath(root, medium), name);
      auto kind = file_system_.Probe(path);
      if (!kind.ok()) return kind.error();
      if (*kind == PathKind::kFile) return std::optional<std::string>(path);
    }
  }
  if (!any_root) {
    Error error = ErrorFromSystemCode(ERROR_INVALID_DRIVE);
    error.kind = ErrorKind::kBadFileName;
    return error;
  }
  return std::optional<std::string>();
}

}  // namespace actualiza
