#include "memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace actualiza {

class MemoryFileSystem::MemoryFile final : public File {
 public:
  MemoryFile(MemoryFileSystem* owner, std::shared_ptr<Bytes> bytes, bool writable)
      : owner_(owner), bytes_(std::move(bytes)), writable_(writable) {}

  Result<size_t> ReadAt(uint64_t offset, std::span<std::byte> buffer) override {
    if (closed_) return MakeError(OwnError::kNotOpen);
    if (offset >= bytes_->size()) return size_t{0};
    const size_t count = std::min<uint64_t>(buffer.size(), bytes_->size() - offset);
    if (count > 0) std::memcpy(buffer.data(), bytes_->data() + offset, count);
    return count;
  }
  Status Write(std::span<const std::byte> data) override {
    if (closed_ || !writable_) return ErrorFromErrno(EBADF);
    if (owner_->written_ + data.size() > owner_->capacity_) return ErrorFromErrno(ENOSPC);
    owner_->written_ += data.size();
    bytes_->insert(bytes_->end(), data.begin(), data.end());
    return OkStatus();
  }
  Status WriteAt(uint64_t offset, std::span<const std::byte> data) override {
    if (closed_ || !writable_) return ErrorFromErrno(EBADF);
    const uint64_t end = offset + data.size();
    const uint64_t grown = end > bytes_->size() ? end - bytes_->size() : 0;
    if (owner_->written_ + grown > owner_->capacity_) return ErrorFromErrno(ENOSPC);
    owner_->written_ += grown;
    if (grown > 0) bytes_->resize(static_cast<size_t>(end));
    std::copy(data.begin(), data.end(), bytes_->begin() + static_cast<std::ptrdiff_t>(offset));
    return OkStatus();
  }
  Result<uint64_t> Length() override {
    if (closed_) return MakeError(OwnError::kNotOpen);
    return static_cast<uint64_t>(bytes_->size());
  }
  Status Sync() override { return closed_ ? Status(MakeError(OwnError::kNotOpen)) : OkStatus(); }
  Status Close() override {
    closed_ = true;
    return OkStatus();
  }

 private:
  MemoryFileSystem* owner_;
  std::shared_ptr<Bytes> bytes_;
  bool writable_;
  bool closed_ = false;
};

class MemoryFileSystem::MemoryFolder final : public Folder {
 public:
  MemoryFolder(MemoryFileSystem& owner, std::string path) : owner_(owner), path_(std::move(path)) {}

  const std::string& display_path() const override { return path_; }
  Result<std::unique_ptr<Folder>> OpenFolder(const std::string& name) override {
    if (!IsFolderEntryName(name)) return MakeError(OwnError::kInvalidArgument);
    if (!owner_.directories_.count(At(name))) {
      return ErrorFromErrno(owner_.files_.count(At(name)) ? ENOTDIR : ENOENT);
    }
    return std::unique_ptr<Folder>(new MemoryFolder(owner_, At(name)));
  }
  Result<std::unique_ptr<Folder>> MakeFolder(const std::string& name) override {
    if (!IsFolderEntryName(name)) return MakeError(OwnError::kInvalidArgument);
    if (Status made = owner_.MakeDirectory(At(name)); !made.ok()) return made.error();
    return OpenFolder(name);
  }
  Status RemoveEmptyFolder(const std::string& name) override {
    return owner_.RemoveEmptyDirectory(At(name));
  }
  Result<std::unique_ptr<File>> OpenRead(const std::string& name) override {
    return owner_.OpenRead(At(name));
  }
  Result<std::unique_ptr<File>> CreateExclusive(const std::string& name) override {
    return owner_.CreateExclusive(At(name));
  }
  Result<PathKind> Probe(const std::string& name) override { return owner_.Probe(At(name)); }
  Result<EntryKind> ProbeEntry(const std::string& name) override {
    if (owner_.directories_.count(At(name))) return EntryKind::kDirectory;
    return owner_.files_.count(At(name)) ? EntryKind::kOther : EntryKind::kNone;
  }
  // Memory lists nothing: each name is looked at on its own.
  Result<std::vector<std::string>> ListNames() override {
    return MakeError(OwnError::kNotSupported);
  }
  Result<std::vector<std::string>> ListFiles(size_t) override {
    return MakeError(OwnError::kNotSupported);
  }
  Status Remove(const std::string& name) override { return owner_.Remove(At(name)); }
  Status Rename(const std::string& from, const std::string& to) override {
    return owner_.Rename(At(from), At(to));
  }
  Status ClearAttributes(const std::string& name) override {
    return owner_.ClearAttributes(At(name));
  }
  Status Sync() override { return owner_.SyncDirectory(path_); }

 private:
  std::string At(const std::string& name) const { return JoinPath(path_, name); }

  MemoryFileSystem& owner_;
  std::string path_;
};

Result<std::unique_ptr<Folder>> MemoryFileSystem::OpenFolder(const std::string& path) {
  if (!directories_.count(path)) return ErrorFromErrno(files_.count(path) ? ENOTDIR : ENOENT);
  return std::unique_ptr<Folder>(new MemoryFolder(*this, path));
}

Status MemoryFileSystem::MakeDirectory(const std::string& path) {
  if (files_.count(path) || directories_.count(path)) return ErrorFromErrno(EEXIST);
  if (!InExistingDirectory(path)) return ErrorFromErrno(ENOENT);
  directories_.insert(path);
  return OkStatus();
}

Status MemoryFileSystem::RemoveEmptyDirectory(const std::string& path) {
  if (!directories_.count(path)) return ErrorFromErrno(ENOENT);
  const std::string prefix = path + "/";
  auto file = files_.lower_bound(prefix);
  if (file != files_.end() && file->first.starts_with(prefix)) return ErrorFromErrno(ENOTEMPTY);
  auto dir = directories_.upper_bound(path);
  if (dir != directories_.end() && dir->starts_with(prefix)) return ErrorFromErrno(ENOTEMPTY);
  directories_.erase(path);
  return OkStatus();
}

void MemoryFileSystem::SetFile(const std::string& path, std::string content) {
  auto bytes = std::make_shared<Bytes>(content.size());
  if (!content.empty()) std::memcpy(bytes->data(), content.data(), content.size());
  files_[path] = std::move(bytes);
}

std::string MemoryFileSystem::Content(const std::string& path) const {
  auto it = files_.find(path);
  if (it == files_.end()) return {};
  return std::string(reinterpret_cast<const char*>(it->second->data()), it->second->size());
}

std::vector<std::string> MemoryFileSystem::FileNames() const {
  std::vector<std::string> names;
  for (const auto& [path, bytes] : files_) names.push_back(path);
  return names;
}

bool MemoryFileSystem::InExistingDirectory(const std::string& path) const {
  const size_t slash = path.rfind('/');
  return slash != std::string::npos && directories_.count(path.substr(0, slash)) != 0;
}

Result<std::unique_ptr<File>> MemoryFileSystem::OpenRead(const std::string& path) {
  auto it = files_.find(path);
  if (it == files_.end()) return ErrorFromErrno(directories_.count(path) ? EISDIR : ENOENT);
  return std::unique_ptr<File>(new MemoryFile(this, it->second, false));
}

Result<std::unique_ptr<File>> MemoryFileSystem::CreateExclusive(const std::string& path) {
  if (files_.count(path) || directories_.count(path)) return ErrorFromErrno(EEXIST);
  if (!InExistingDirectory(path)) return ErrorFromErrno(ENOENT);
  auto bytes = std::make_shared<Bytes>();
  files_[path] = bytes;
  return std::unique_ptr<File>(new MemoryFile(this, bytes, true));
}

Result<PathKind> MemoryFileSystem::Probe(const std::string& path) {
  if (files_.count(path)) return PathKind::kFile;
  if (directories_.count(path)) return PathKind::kDirectory;
  return PathKind::kNone;
}

Result<bool> MemoryFileSystem::HasOrdinaryFile(const std::string& directory) {
  const std::string prefix = directory + "/";
  for (auto it = files_.lower_bound(prefix); it != files_.end(); ++it) {
    if (!it->first.starts_with(prefix)) break;
    if (it->first.find('/', prefix.size()) == std::string::npos) return true;
  }
  return false;
}

Status MemoryFileSystem::Remove(const std::string& path) {
  if (directories_.count(path)) return ErrorFromErrno(EISDIR);
  if (files_.erase(path) == 0) return ErrorFromErrno(ENOENT);
  return OkStatus();
}

Status MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  auto it = files_.find(from);
  if (it == files_.end()) return ErrorFromErrno(ENOENT);
  if (directories_.count(to)) return ErrorFromErrno(EISDIR);
  if (!InExistingDirectory(to)) return ErrorFromErrno(ENOENT);
  std::shared_ptr<Bytes> bytes = it->second;
  files_.erase(it);
  files_[to] = std::move(bytes);
  return OkStatus();
}

Status MemoryFileSystem::ClearAttributes(const std::string& path) {
  if (!files_.count(path) && !directories_.count(path)) return ErrorFromErrno(ENOENT);
  return OkStatus();
}

Status MemoryFileSystem::SyncDirectory(const std::string& directory) {
  if (!directories_.count(directory)) return ErrorFromErrno(ENOENT);
  return OkStatus();
}

}  // namespace actualiza
