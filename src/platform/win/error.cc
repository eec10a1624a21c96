#include "platform/error.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/win/system_error.h"
#include "platform/win/wide_text.h"

namespace actualiza {
namespace {

// The system codes that mean "the file or path cannot be reached in the way asked for".
bool IsAccessCode(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_DRIVE:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DELETE_PENDING:
    case ERROR_DIRECTORY:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
      return true;
    default:
      return false;
  }
}

// The system code whose description stands for an errno value, so that the user reads the
// system's own words in the system's language; 0 when there is none.
DWORD SystemCodeForErrno(int error_number) {
  switch (error_number) {
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    case EIO:
      return ERROR_IO_DEVICE;
    case ENOSPC:
      return ERROR_DISK_FULL;
    default:
      return 0;
  }
}

}  // namespace

std::string SystemErrorDescription(unsigned long code) {
  wchar_t* buffer = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (length > 0 && buffer != nullptr) text.assign(buffer, length);
  if (buffer != nullptr) ::LocalFree(buffer);
  // The system ends its descriptions with a line break; the program places its own.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.pop_back();
  }
  if (text.empty()) return "Error del sistema " + std::to_string(code);
  return WideToUtf8(text);
}

Error ErrorFromSystemCode(unsigned long code) {
  Error error;
  error.code = static_cast<int>(code);
  error.kind = IsAccessCode(code) ? ErrorKind::kAccess : ErrorKind::kOther;
  error.description = SystemErrorDescription(code);
  return error;
}

Error LastSystemError() { return ErrorFromSystemCode(::GetLastError()); }

Error ErrorFromErrno(int error_number) {
  Error error;
  error.code = error_number;
  error.kind = KindOfErrno(error_number);
  DWORD code = SystemCodeForErrno(error_number);
  error.description = code != 0 ? SystemErrorDescription(code) : std::strerror(error_number);
  return error;
}

// ERROR_FILE_NOT_FOUND has the value of ENOENT, so either kind of code reads the same.
bool IsNotFound(const Error& error) {
  return error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND;
}

bool IsNameTooLong(const Error& error) {
  return error.code == ERROR_FILENAME_EXCED_RANGE;
}

// Creation reports the system's codes; EEXIST is what an errno-made error holds.
bool IsAlreadyExists(const Error& error) {
  return error.code == ERROR_FILE_EXISTS || error.code == ERROR_ALREADY_EXISTS ||
         error.code == EEXIST;
}

// Writes report the system's codes; ENOSPC is what an errno-made error holds.
bool IsNoSpace(const Error& error) {
  return error.code == ERROR_DISK_FULL || error.code == ERROR_HANDLE_DISK_FULL ||
         error.code == ENOSPC;
}

// The system reports a write-protected medium so. An errno-made error keeps its errno, and EROFS
// has the number of ERROR_READ_FAULT, which says nothing of the kind: it is not taken here.
bool IsReadOnlyMedium(const Error& error) { return error.code == ERROR_WRITE_PROTECT; }

}  // namespace actualiza
