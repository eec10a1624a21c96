#include "platform/file_system.h"

#include <windows.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/folder.h"
#include "platform/win/disk_file.h"
#include "platform/win/flush_calls.h"
#include "platform/win/long_path.h"
#include "platform/win/system_error.h"
#include "platform/win/wide_text.h"
#include "platform/win/win_folder.h"

namespace actualiza {
namespace {

constexpr DWORD kShareReadDelete = FILE_SHARE_READ | FILE_SHARE_DELETE;

// The wide form of a UTF-8 path, as the system's calls take it at any length (LongPathForm). A
// text that is not UTF-8, or that holds a NUL, names no file.
Result<std::wstring> WidePath(const std::string& path) {
  if (path.find('\0') != std::string::npos) return ErrorFromSystemCode(ERROR_INVALID_NAME);
  std::optional<std::wstring> wide = Utf8ToWide(path);
  if (!wide) return ErrorFromSystemCode(ERROR_INVALID_NAME);
  return LongPathForm(*wide);
}

// Characters that a listing would take as a pattern. No file name holds them, so a path with one
// of them names nothing exactly. The "\\?\" that begins a long path's form is no pattern.
bool HasWildcard(std::wstring_view path) {
  if (path.starts_with(L"\\\\?\\")) path.remove_prefix(4);
  return path.find_first_of(L"*?<>\"") != std::wstring_view::npos;
}

bool EndsWithSeparator(std::wstring_view path) {
  return !path.empty() && (path.back() == L'\\' || path.back() == L'/' || path.back() == L':');
}

bool IsListedFile(DWORD attributes) {
  return (attributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0;
}

// Listing results that mean "nothing there": a missing file or directory, a path that runs
// through a file (ERROR_DIRECTORY, or ERROR_INVALID_NAME on some systems), and a name that no file
// can have.
bool IsNotFound(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
         code == ERROR_NO_MORE_FILES || code == ERROR_DIRECTORY || code == ERROR_INVALID_NAME;
}

class WinFile final : public File {
 public:
  explicit WinFile(HANDLE handle) : handle_(handle) {}
  ~WinFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }

  Result<size_t> ReadAt(uint64_t offset, std::span<std::byte> buffer) override {
    if (handle_ == INVALID_HANDLE_VALUE) return MakeError(OwnError::kNotOpen);
    size_t done = 0;
    while (done < buffer.size()) {
      DWORD want = static_cast<DWORD>(std::min<size_t>(buffer.size() - done, 1u << 30));
      uint64_t at = offset + done;
      OVERLAPPED position{};
      position.Offset = static_cast<DWORD>(at);
      position.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD got = 0;
      if (!::ReadFile(handle_, buffer.data() + done, want, &got, &position)) {
        DWORD code = ::GetLastError();
        if (code == ERROR_HANDLE_EOF) break;
        return ErrorFromSystemCode(code);
      }
      if (got == 0) break;
      done += got;
    }
    return done;
  }

  Status Write(std::span<const std::byte> data) override {
    if (handle_ == INVALID_HANDLE_VALUE) return MakeError(OwnError::kNotOpen);
    size_t done = 0;
    while (done < data.size()) {
      DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
      DWORD written = 0;
      if (!::WriteFile(handle_, data.data() + done, want, &written, nullptr)) {
        return LastSystemError();
      }
      if (written == 0) return MakeError(OwnError::kShortWrite);
      done += written;
    }
    return OkStatus();
  }

  // The offset goes in the OVERLAPPED; on a handle opened without FILE_FLAG_OVERLAPPED the write
  // completes before WriteFile returns.
  Status WriteAt(uint64_t offset, std::span<const std::byte> data) override {
    if (handle_ == INVALID_HANDLE_VALUE) return MakeError(OwnError::kNotOpen);
    size_t done = 0;
    while (done < data.size()) {
      DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
      const uint64_t at = offset + done;
      OVERLAPPED position{};
      position.Offset = static_cast<DWORD>(at);
      position.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD written = 0;
      if (!::WriteFile(handle_, data.data() + done, want, &written, &position)) {
        return LastSystemError();
      }
      if (written == 0) return MakeError(OwnError::kShortWrite);
      done += written;
    }
    return OkStatus();
  }

  Result<uint64_t> Length() override {
    if (handle_ == INVALID_HANDLE_VALUE) return MakeError(OwnError::kNotOpen);
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handle_, &size)) return LastSystemError();
    return static_cast<uint64_t>(size.QuadPart);
  }

  Status Sync() override {
    if (handle_ == INVALID_HANDLE_VALUE) return MakeError(OwnError::kNotOpen);
    if (!CurrentFlushCalls().FlushFully(handle_)) return LastSystemError();
    return OkStatus();
  }

  Status Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return MakeError(OwnError::kNotOpen);
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(handle)) return LastSystemError();
    return OkStatus();
  }

 private:
  HANDLE handle_;
};

}  // namespace

Result<std::unique_ptr<File>> DiskFile(HANDLE handle, DWORD error) {
  if (handle == INVALID_HANDLE_VALUE) return ErrorFromSystemCode(error);
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    return ErrorFromSystemCode(ERROR_INVALID_NAME);
  }
  return std::unique_ptr<File>(new WinFile(handle));
}

Result<std::unique_ptr<File>> DiskFile(HANDLE handle) {
  return DiskFile(handle, handle == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS);
}

namespace {

class WinFileSystem final : public FileSystem {
 public:
  Result<std::unique_ptr<Folder>> OpenFolder(const std::string& path) override {
    auto wide = WidePath(path);
    if (!wide.ok()) return wide.error();
    return OpenWinFolder(*wide, path);
  }

  Result<std::unique_ptr<File>> OpenRead(const std::string& path) override {
    auto wide = WidePath(path);
    if (!wide.ok()) return wide.error();
    // Others may read alongside (the running program reads its own image) but not write. As on
    // other systems, an open file may still be renamed or removed; the handle keeps its data.
    return DiskFile(::CreateFileW(wide->c_str(), GENERIC_READ, kShareReadDelete, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  }

  Result<PathKind> Probe(const std::string& path) override {
    auto wide = WidePath(path);
    if (!wide.ok()) return wide.error();
    if (wide->empty() || HasWildcard(*wide)) return PathKind::kNone;
    if (EndsWithSeparator(*wide)) {
      // A listing cannot name a directory by a path ending in a separator (a drive's root).
      DWORD attributes = ::GetFileAttributesW(wide->c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = ::GetLastError();
        if (IsNotFound(code)) return PathKind::kNone;
        return ErrorFromSystemCode(code);
      }
      return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kDirectory : PathKind::kNone;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileExW(wide->c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
      DWORD code = ::GetLastError();
      if (IsNotFound(code)) return PathKind::kNone;
      return ErrorFromSystemCode(code);
    }
    ::FindClose(search);
    DWORD attributes = found.dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::kDirectory;
    if (!IsListedFile(attributes)) return PathKind::kNone;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::kOther;
    return PathKind::kFile;
  }

  Result<bool> HasOrdinaryFile(const std::string& directory) override {
    auto wide = WidePath(directory);
    if (!wide.ok()) return wide.error();
    if (HasWildcard(*wide)) return false;
    std::wstring pattern = *wide;
    if (!pattern.empty() && !EndsWithSeparator(pattern)) pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
      DWORD code = ::GetLastError();
      if (IsNotFound(code)) return false;
      return ErrorFromSystemCode(code);
    }
    bool any = false;
    DWORD code = ERROR_NO_MORE_FILES;
    for (;;) {
      if (IsListedFile(found.dwFileAttributes)) {
        any = true;
        break;
      }
      if (!::FindNextFileW(search, &found)) {
        code = ::GetLastError();
        break;
      }
    }
    ::FindClose(search);
    if (!any && code != ERROR_NO_MORE_FILES) return ErrorFromSystemCode(code);
    return any;
  }
};

}  // namespace

// Windows grows a process's handle table without waiting on the process's threads.
void ReserveOpenFiles() {}

FileSystem& SystemFileSystem() {
  static WinFileSystem file_system;
  return file_system;
}

}  // namespace actualiza
