#include "platform/win/scratch_file.h"

#include <atomic>
#include <optional>

#include "platform/file_system.h"
#include "platform/win/long_path.h"
#include "platform/win/system_error.h"
#include "platform/win/wide_text.h"

namespace actualiza {

Result<HANDLE> CreateScratchFile(const std::string& directory, std::string_view prefix) {
  static std::atomic<unsigned> made{0};
  if (directory.find('\0') != std::string::npos) return ErrorFromSystemCode(ERROR_INVALID_NAME);
  const std::string base = directory.empty() ? std::string(".") : directory;
  for (int tries = 0;; ++tries) {
    const std::string name = std::string(prefix) + std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(made.fetch_add(1)) + ".tmp";
    std::optional<std::wstring> wide = Utf8ToWide(JoinPath(base, name));
    if (!wide) return ErrorFromSystemCode(ERROR_INVALID_NAME);
    HANDLE handle = ::CreateFileW(
        LongPathForm(*wide).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    const DWORD code = ::GetLastError();
    if ((code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) && tries < 16) continue;
    return ErrorFromSystemCode(code);
  }
}

}  // namespace actualiza
