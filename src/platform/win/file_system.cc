#include "platform/file_system.h"

#include <windows.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/folder.h"
#include "platform/win/disk_file.h"
#include "platform/win/flush_calls.h"
#include "platform/win/long_path.h"
#include "platform/win/scratch_file.h"
#include "platform/win/win_folder.h"
#include "platform/win/system_error.h"
#include "platform/win/wide_text.h"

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

// Hands every entry of `directory` to `take`, at the listing `level`, many entries to a call,
// until `take` returns false or the listing ends.
template <typename Take>
Status ListDirectory(const std::string& directory, FINDEX_INFO_LEVELS level, Take take) {
  auto wide = WidePath(directory);
  if (!wide.ok()) return wide.error();
  if (HasWildcard(*wide)) return MakeError(OwnError::kInvalidArgument);
  std::wstring pattern = *wide;
  if (!pattern.empty() && !EndsWithSeparator(pattern)) pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), level, &found, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return ErrorFromSystemCode(::GetLastError());
  DWORD code = ERROR_NO_MORE_FILES;
  while (take(static_cast<const WIN32_FIND_DATAW&>(found))) {
    if (!::FindNextFileW(search, &found)) {
      code = ::GetLastError();
      break;
    }
  }
  ::FindClose(search);
  if (code != ERROR_NO_MORE_FILES) return ErrorFromSystemCode(code);
  return OkStatus();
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

// Durability in groups. Each file of a group is written out from the system's cache without a
// flush of the device's write cache; then one full flush commits the volume's journal and empties
// the device's cache, once for the whole group. Renames are not made write-through: the journal
// records them in order, and the next full flush (the group's after, or the one before the
// ledger names the files) makes them durable together with everything logged before them.

// Writes out the data of each file of `paths`, as GroupFlush does; `each_fully` tells whether
// every file got a full flush of its own.
Status WriteOutFiles(const std::vector<std::string>& paths, bool& each_fully) {
  GroupFlush group;
  for (const std::string& path : paths) {
    auto wide = WidePath(path);
    if (!wide.ok()) return wide.error();
    // A file's data is flushed only through a handle that may write; nothing is written.
    HANDLE handle = ::CreateFileW(wide->c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastSystemError();
    Status flushed = OkStatus();
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
      flushed = ErrorFromSystemCode(ERROR_INVALID_NAME);
    } else if (!group.WriteOut(handle)) {
      flushed = LastSystemError();
    }
    ::CloseHandle(handle);
    if (!flushed.ok()) return flushed;
  }
  each_fully = group.each_fully();
  return OkStatus();
}

// Commits the journal of the volume that holds `directory` and flushes its device's write
// cache: one full flush of a small hidden file made for it in `directory`, which goes when it is
// closed. Its creation is logged after every change made before, so that committing it commits
// them all. A full flush reaches the device only through a handle that may write; a handle to
// the volume itself would need an administrator.
Status CommitVolume(const std::string& directory) {
  Result<HANDLE> made = CreateScratchFile(directory, "~sincroniza-");
  if (!made.ok()) return made.error();
  // One byte, so that the flush finds data of its own to write whatever the file system skips.
  const char byte = 0;
  DWORD written = 0;
  Status flushed = OkStatus();
  if (!::WriteFile(*made, &byte, 1, &written, nullptr) || !CurrentFlushCalls().FlushFully(*made)) {
    flushed = LastSystemError();
  }
  ::CloseHandle(*made);
  return flushed;
}

class WinDirectoryLock final : public DirectoryLock {
 public:
  explicit WinDirectoryLock(HANDLE handle) : handle_(handle) {}
  ~WinDirectoryLock() override { ::CloseHandle(handle_); }

 private:
  HANDLE handle_;
};

class WinFileSystem final : public FileSystem {
 public:
  Result<std::unique_ptr<Folder>> OpenFolder(const std::string& path) override {
    auto wide = WidePath(path);
    if (!wide.ok()) return wide.error();
    return OpenWinFolder(*wide, path);
  }

  // A file that no one else may open, deleted when its last handle closes, which the system
  // does when the process ends.
  Result<std::unique_ptr<DirectoryLock>> LockDirectory(const std::string& directory,
                                                       const std::string& lock_name) override {
    auto wide = WidePath(JoinPath(directory, lock_name));
    if (!wide.ok()) return wide.error();
    HANDLE handle = ::CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                  OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE |
                                      FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      DWORD code = ::GetLastError();
      if (code == ERROR_SHARING_VIOLATION) return std::unique_ptr<DirectoryLock>();
      return ErrorFromSystemCode(code);
    }
    return std::unique_ptr<DirectoryLock>(new WinDirectoryLock(handle));
  }

  Result<std::unique_ptr<File>> OpenRead(const std::string& path) override {
    auto wide = WidePath(path);
    if (!wide.ok()) return wide.error();
    // Others may read alongside (the running program reads its own image) but not write. As on
    // other systems, an open file may still be renamed or removed; the handle keeps its data.
    return DiskFile(::CreateFileW(wide->c_str(), GENERIC_READ, kShareReadDelete, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  }

  Result<std::unique_ptr<File>> CreateExclusive(const std::string& path) override {
    auto wide = WidePath(path);
    if (!wide.ok()) return wide.error();
    // CREATE_NEW fails on any existing name, a link included; the reparse flag keeps the call
    // from acting on whatever a link at the path points to.
    return DiskFile(::CreateFileW(wide->c_str(), GENERIC_WRITE, kShareReadDelete, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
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

  Result<EntryKind> ProbeEntry(const std::string& path) override {
    auto wide = WidePath(path);
    if (!wide.ok()) return wide.error();
    // The attributes of the name itself: a junction or a symbolic link is a reparse point,
    // whatever it points to.
    DWORD attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      DWORD code = ::GetLastError();
      if (IsNotFound(code)) return EntryKind::kNone;
      return ErrorFromSystemCode(code);
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::kLink;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::kDirectory : EntryKind::kOther;
  }

  Status MakeDirectory(const std::string& path) override {
    auto wide = WidePath(path);
    if (!wide.ok()) return wide.error();
    if (!::CreateDirectoryW(wide->c_str(), nullptr)) return LastSystemError();
    return OkStatus();
  }

  Status RemoveEmptyDirectory(const std::string& path) override {
    auto wide = WidePath(path);
    if (!wide.ok()) return wide.error();
    // A directory that is a junction would be removed as a link, never through it; the callers
    // remove only directories they made.
    if (!::RemoveDirectoryW(wide->c_str())) return LastSystemError();
    return OkStatus();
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

  Result<std::vector<std::string>> ListNames(const std::string& directory) override {
    // The standard level also gives each file's short name, which opens it as well as its own.
    std::vector<std::string> names;
    auto take = [&](const WIN32_FIND_DATAW& found) {
      const std::wstring_view name = found.cFileName;
      if (name != L"." && name != L"..") {
        names.push_back(WideToUtf8(name));
        if (found.cAlternateFileName[0] != L'\0') {
          names.push_back(WideToUtf8(found.cAlternateFileName));
        }
      }
      return true;
    };
    Status listed = ListDirectory(directory, FindExInfoStandard, take);
    if (!listed.ok()) return listed.error();
    return names;
  }

  Result<std::vector<std::string>> ListFiles(const std::string& directory,
                                             size_t limit) override {
    // The same attributes as a look at each name gives, fetched many names to a call.
    std::vector<std::string> names;
    auto take = [&](const WIN32_FIND_DATAW& found) {
      if (names.size() >= limit) return false;
      const DWORD attributes = found.dwFileAttributes;
      if (IsListedFile(attributes) && (attributes & FILE_ATTRIBUTE_DEVICE) == 0) {
        names.push_back(WideToUtf8(found.cFileName));
      }
      return true;
    };
    Status listed = ListDirectory(directory, FindExInfoBasic, take);
    if (!listed.ok()) return listed.error();
    return names;
  }

  Status Remove(const std::string& path) override {
    auto wide = WidePath(path);
    if (!wide.ok()) return wide.error();
    if (!::DeleteFileW(wide->c_str())) return LastSystemError();
    return OkStatus();
  }

  // Windows refuses to replace a read-only file by a rename (access denied). Such a file loses
  // its read-only attribute and the rename is tried once more, as an installed file loses its
  // attributes before it is replaced; when that try fails too, the attribute is put back.
  Status Rename(const std::string& from, const std::string& to) override {
    auto wide_from = WidePath(from);
    if (!wide_from.ok()) return wide_from.error();
    auto wide_to = WidePath(to);
    if (!wide_to.ok()) return wide_to.error();
    // Not write-through: the name is made durable by the next full flush, with the others.
    constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING;
    FlushCalls& calls = CurrentFlushCalls();
    if (calls.Move(wide_from->c_str(), wide_to->c_str(), kFlags)) return OkStatus();
    const DWORD failure = ::GetLastError();
    if (failure != ERROR_ACCESS_DENIED) return ErrorFromSystemCode(failure);
    const DWORD attributes = ::GetFileAttributesW(wide_to->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
        !::SetFileAttributesW(wide_to->c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
      return ErrorFromSystemCode(failure);
    }
    if (calls.Move(wide_from->c_str(), wide_to->c_str(), kFlags)) return OkStatus();
    const DWORD second_failure = ::GetLastError();
    ::SetFileAttributesW(wide_to->c_str(), attributes);
    return ErrorFromSystemCode(second_failure);
  }

  Status ClearAttributes(const std::string& path) override {
    auto wide = WidePath(path);
    if (!wide.ok()) return wide.error();
    if (!::SetFileAttributesW(wide->c_str(), FILE_ATTRIBUTE_NORMAL)) return LastSystemError();
    return OkStatus();
  }

  // The system's calls keep no state here: any of them may run on any thread.
  bool SyncsAlongsideOtherCalls() const override { return true; }

  // Each file written out, then one full flush for the group; see WriteOutFiles and
  // CommitVolume. Open files are flushed through their own handles.
  Status SyncFiles(const std::string& directory, const std::vector<std::string>& paths,
                   const std::vector<File*>& unnamed) override {
    if (Status synced = SyncOpenFiles(unnamed); !synced.ok()) return synced;
    bool each_fully = false;
    if (Status written = WriteOutFiles(paths, each_fully); !written.ok()) return written;
    // Each file's own full flush committed it, its metadata and everything logged before.
    if (each_fully && !paths.empty()) return OkStatus();
    return CommitVolume(directory);
  }

  // Directory entries cannot be flushed through a handle here; the journal holds them, and a full
  // flush commits it.
  Status SyncDirectory(const std::string& directory) override { return CommitVolume(directory); }
};

}  // namespace

FileSystem& SystemFileSystem() {
  static WinFileSystem file_system;
  return file_system;
}

}  // namespace actualiza
