#include <windows.h>

#include <algorithm>

#include "platform/removable_drive.h"
#include "platform/win/system_error.h"
#include "platform/win/wide_text.h"

namespace actualiza {

Result<std::optional<std::string>> MountedMedia::Find(const std::string& name) {
  bool any_root = false;
  // A failure to list the file itself on a medium that could be entered; reported only when no
  // medium holds the file.
  std::optional<Error> failed_listing;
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
      // A root that exists but cannot be read holds no medium that the user can give us.
      any_root = true;
      continue;
    }
    any_root = true;
    std::wstring pattern = *wide_root;
    if (pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    std::vector<std::string> media;
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, 0);
    // An empty root, or one that cannot be listed, names no medium; a listing cut short still
    // names the media it reached.
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::wstring entry = found.cFileName;
        if (entry != L"." && entry != L"..") media.push_back(WideToUtf8(entry));
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
    std::sort(media.begin(), media.end());
    for (const std::string& medium : media) {
      std::string path = JoinPath(JoinPath(root, medium), name);
      auto kind = file_system_.Probe(path);
      if (!kind.ok()) {
        // A medium that cannot be entered does not hold the file; the search goes on.
        if (kind.error().kind != ErrorKind::kAccess && !failed_listing) {
          failed_listing = kind.error();
        }
        continue;
      }
      if (*kind == PathKind::kFile) return std::optional<std::string>(path);
    }
  }
  if (!any_root) {
    Error error = ErrorFromSystemCode(ERROR_INVALID_DRIVE);
    error.kind = ErrorKind::kBadFileName;
    return error;
  }
  if (failed_listing) return *failed_listing;
  return std::optional<std::string>();
}

}  // namespace actualiza
