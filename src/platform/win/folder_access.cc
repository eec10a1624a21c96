#include "platform/folder_access.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <optional>
#include <string_view>

#include "platform/file_system.h"
#include "platform/program_path.h"
#include "platform/win/scratch_file.h"
#include "platform/win/system_error.h"
#include "platform/win/wide_text.h"

namespace actualiza {
namespace {

// One argument as the C runtime's reading of a command line gives it back: quoted when it holds
// a blank or a quote, quotes escaped, and the backslashes before a quote (the closing one too)
// doubled, so that a folder ending in "\" stays whole.
std::wstring QuotedArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < argument.size() && argument[i] == L'\\') {
      ++backslashes;
      ++i;
    }
    if (i == argument.size()) {
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    if (argument[i] == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted += argument[i];
  }
  quoted += L'"';
  return quoted;
}

class WinFolderAccess final : public FolderAccess {
 public:
  // A hidden file made there and gone when closed: what a run's own files need, tried on the
  // folder itself. Its attributes do not matter (a read-only folder still takes files on
  // Windows); its security does, and so does a medium that is write-protected.
  Result<FolderWrite> WriteAccessTo(const std::string& directory) override {
    Result<HANDLE> made = CreateScratchFile(directory, "~escritura-");
    if (made.ok()) {
      ::CloseHandle(*made);
      return FolderWrite::kAllowed;
    }
    const Error& error = made.error();
    if (IsReadOnlyMedium(error)) return FolderWrite::kReadOnlyMedium;
    if (static_cast<DWORD>(error.code) == ERROR_ACCESS_DENIED) return FolderWrite::kNotPermitted;
    return error;
  }

  bool RunsAsAdministrator() override {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated =
        ::GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size) &&
        elevation.TokenIsElevated != 0;
    ::CloseHandle(token);
    return elevated;
  }

  bool CanRestartAsAdministrator() override { return !RunsAsAdministrator(); }

  Status RestartAsAdministrator(const RestartRequest& request) override {
    const std::string program = OwnExecutablePath();
    if (program.empty()) return ErrorFromSystemCode(ERROR_FILE_NOT_FOUND);
    return StartAsAdministrator(program, RestartArguments(request));
  }
};

}  // namespace

FolderAccess& SystemFolderAccess() {
  static WinFolderAccess access;
  return access;
}

Status StartAsAdministrator(const std::string& program, const std::vector<std::string>& arguments) {
  std::optional<std::wstring> file = Utf8ToWide(program);
  if (!file) return ErrorFromSystemCode(ERROR_INVALID_NAME);
  std::wstring parameters;
  for (const std::string& argument : arguments) {
    std::optional<std::wstring> wide = Utf8ToWide(argument);
    if (!wide || argument.find('\0') != std::string::npos) {
      return ErrorFromSystemCode(ERROR_INVALID_PARAMETER);
    }
    if (!parameters.empty()) parameters += L' ';
    parameters += QuotedArgument(*wide);
  }
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // Returns once the program has started, from a thread that may end right after.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"runas";
  info.lpFile = file->c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (::ShellExecuteExW(&info)) return OkStatus();
  const DWORD code = ::GetLastError();
  Error error = ErrorFromSystemCode(code);
  // The person said no to the system's question for an administrator's rights.
  if (code == ERROR_CANCELLED) error.kind = ErrorKind::kAccess;
  return error;
}

}  // namespace actualiza
