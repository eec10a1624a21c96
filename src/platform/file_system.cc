#include "platform/file_system.h"

#include <cerrno>
#include <utility>

#include "platform/folder.h"

#ifdef _WIN32
#include <windows.h>

#include <optional>

#include "platform/win/wide_text.h"
#endif

namespace actualiza {

#ifdef _WIN32
namespace {

Error RefusedAsALink() {
  Error error = ErrorFromErrno(ELOOP);
  error.kind = ErrorKind::kAccess;
  error.code = ERROR_CANT_ACCESS_FILE;
  return error;
}

Error NotAName() {
  Error error;
  error.kind = ErrorKind::kBadFileName;
  error.description = "El nombre no es el de un archivo de la carpeta";
  error.code = ERROR_INVALID_NAME;
  return error;
}

// A folder reached by the paths formed from its names, for a file system that has no held
// folders of its own yet: it refuses a link where a folder stands, but only when it looks, so
// it holds nothing against a folder swapped meanwhile.
class PathFolder final : public Folder {
 public:
  PathFolder(FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}

  const std::string& display_path() const override { return path_; }
  Result<std::unique_ptr<Folder>> OpenFolder(const std::string& name) override {
    if (!IsFolderEntryName(name)) return NotAName();
    return OpenPathFolder(fs_, At(name));
  }
  Result<std::unique_ptr<Folder>> MakeFolder(const std::string& name) override {
    if (!IsFolderEntryName(name)) return NotAName();
    if (Status made = fs_.MakeDirectory(At(name)); !made.ok()) return made.error();
    return OpenFolder(name);
  }
  Status RemoveEmptyFolder(const std::string& name) override {
    if (!IsFolderEntryName(name)) return NotAName();
    return fs_.RemoveEmptyDirectory(At(name));
  }
  Result<std::unique_ptr<File>> OpenRead(const std::string& name) override {
    if (!IsFolderEntryName(name)) return NotAName();
    return fs_.OpenRead(At(name));
  }
  Result<std::unique_ptr<File>> CreateExclusive(const std::string& name) override {
    if (!IsFolderEntryName(name)) return NotAName();
    return fs_.CreateExclusive(At(name));
  }
  Result<PathKind> Probe(const std::string& name) override {
    if (!IsFolderEntryName(name)) return NotAName();
    return fs_.Probe(At(name));
  }
  Result<EntryKind> ProbeEntry(const std::string& name) override {
    if (!IsFolderEntryName(name)) return NotAName();
    return fs_.ProbeEntry(At(name));
  }
  Result<std::vector<std::string>> ListNames() override { return fs_.ListNames(path_); }
  Result<std::vector<std::string>> ListFiles(size_t limit) override {
    return fs_.ListFiles(path_, limit);
  }
  Status Remove(const std::string& name) override {
    if (!IsFolderEntryName(name)) return NotAName();
    return fs_.Remove(At(name));
  }
  Status Rename(const std::string& from, const std::string& to) override {
    if (!IsFolderEntryName(from) || !IsFolderEntryName(to)) return NotAName();
    return fs_.Rename(At(from), At(to));
  }
  Status ClearAttributes(const std::string& name) override {
    if (!IsFolderEntryName(name)) return NotAName();
    return fs_.ClearAttributes(At(name));
  }
  // A read-only installed file stays read-only: its new version takes the attribute back, and the
  // rename that replaces it later clears it first.
  Status CopyPermissions(const std::string& model, const std::string& name) override {
    if (!IsFolderEntryName(model) || !IsFolderEntryName(name)) return NotAName();
    std::optional<std::wstring> wide_model = Utf8ToWide(At(model));
    std::optional<std::wstring> wide_name = Utf8ToWide(At(name));
    if (!wide_model || !wide_name) return NotAName();
    const DWORD kept = ::GetFileAttributesW(wide_model->c_str());
    if (kept == INVALID_FILE_ATTRIBUTES || (kept & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        (kept & FILE_ATTRIBUTE_READONLY) == 0) {
      return OkStatus();
    }
    const DWORD now = ::GetFileAttributesW(wide_name->c_str());
    if (now == INVALID_FILE_ATTRIBUTES ||
        !::SetFileAttributesW(wide_name->c_str(), now | FILE_ATTRIBUTE_READONLY)) {
      Error error = ErrorFromErrno(EACCES);
      error.code = static_cast<int>(::GetLastError());
      return error;
    }
    return OkStatus();
  }
  Result<std::unique_ptr<DirectoryLock>> Lock(const std::string& lock_name) override {
    return fs_.LockDirectory(path_, lock_name);
  }
  Status Sync() override { return fs_.SyncDirectory(path_); }
  Status SyncFiles(const std::vector<std::string>& names,
                   const std::vector<File*>& unnamed) override {
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const std::string& name : names) paths.push_back(At(name));
    return fs_.SyncFiles(path_, paths, unnamed);
  }
  bool SyncsAlongsideOtherCalls() const override { return fs_.SyncsAlongsideOtherCalls(); }

  static Result<std::unique_ptr<Folder>> OpenPathFolder(FileSystem& fs, const std::string& path) {
    Result<EntryKind> kind = fs.ProbeEntry(path);
    if (!kind.ok()) return kind.error();
    if (*kind == EntryKind::kLink) return RefusedAsALink();
    if (*kind != EntryKind::kDirectory) {
      return ErrorFromErrno(*kind == EntryKind::kNone ? ENOENT : ENOTDIR);
    }
    return std::unique_ptr<Folder>(new PathFolder(fs, path));
  }

 private:
  std::string At(const std::string& name) const { return JoinPath(path_, name); }

  FileSystem& fs_;
  std::string path_;
};

}  // namespace

// Until the file system holds folders of its own, its folders are reached by their paths.
Result<std::unique_ptr<Folder>> FileSystem::OpenFolder(const std::string& path) {
  return PathFolder::OpenPathFolder(*this, path);
}
#else
Result<std::unique_ptr<Folder>> FileSystem::OpenFolder(const std::string& path) {
  (void)path;
  return MakeError(OwnError::kNotSupported);
}
#endif

Result<std::unique_ptr<File>> CreateNewFile(const std::string& path) {
#ifdef _WIN32
  return SystemFileSystem().CreateExclusive(path);
#else
  const size_t slash = path.find_last_of('/');
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  Result<std::unique_ptr<Folder>> folder = SystemFileSystem().OpenFolder(directory);
  if (!folder.ok()) return folder.error();
  return (*folder)->CreateExclusive(slash == std::string::npos ? path : path.substr(slash + 1));
#endif
}

bool IsRefusedFolder(const Error& error) {
#ifdef _WIN32
  return error.code == ERROR_CANT_ACCESS_FILE || error.code == ERROR_NOT_SAME_DEVICE;
#else
  return error.code == ELOOP || error.code == EXDEV;
#endif
}

bool IsFolderEntryName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  return true;
}

Status Folder::SyncFiles(const std::vector<std::string>& names, const std::vector<File*>& unnamed) {
  for (File* file : unnamed) {
    if (Status synced = file->Sync(); !synced.ok()) return synced;
  }
  for (const std::string& name : names) {
    Result<std::unique_ptr<File>> file = OpenRead(name);
    if (!file.ok()) return file.error();
    Status synced = (*file)->Sync();
    // Opened for reading only: nothing is lost when closing fails.
    static_cast<void>((*file)->Close());
    if (!synced.ok()) return synced;
  }
  return Sync();
}

#ifdef _WIN32
Status FileSystem::SyncOpenFiles(const std::vector<File*>& files) {
  for (File* file : files) {
    if (Status synced = file->Sync(); !synced.ok()) return synced;
  }
  return OkStatus();
}

Status FileSystem::SyncFiles(const std::string& directory, const std::vector<std::string>& paths,
                             const std::vector<File*>& unnamed) {
  if (Status synced = SyncOpenFiles(unnamed); !synced.ok()) return synced;
  for (const std::string& path : paths) {
    Result<std::unique_ptr<File>> file = OpenRead(path);
    if (!file.ok()) return file.error();
    Status synced = (*file)->Sync();
    // Opened for reading only: nothing is lost when closing fails.
    static_cast<void>((*file)->Close());
    if (!synced.ok()) return synced;
  }
  return SyncDirectory(directory);
}
#endif

}  // namespace actualiza
