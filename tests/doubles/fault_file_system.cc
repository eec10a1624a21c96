#include "doubles/fault_file_system.h"

#include <cerrno>

namespace actualiza {
namespace {

Error InjectedError(ErrorKind kind) {
  // A real errno of the requested class, so descriptions look like the system's own.
  Error error = ErrorFromErrno(kind == ErrorKind::kAccess ? EACCES : EIO);
  error.kind = kind;
  return error;
}

class FaultFile final : public File {
 public:
  FaultFile(FaultFileSystem& owner, std::unique_ptr<File> inner, std::string path)
      : owner_(owner), inner_(std::move(inner)), path_(std::move(path)) {}

  Result<size_t> ReadAt(uint64_t offset, std::span<std::byte> buffer) override {
    if (auto e = owner_.Enter(FsOp::kRead, path_)) return *e;
    auto r = inner_->ReadAt(offset, buffer);
    owner_.Leave();
    return r;
  }
  Status Write(std::span<const std::byte> data) override {
    if (auto e = owner_.Enter(FsOp::kWrite, path_)) return *e;
    auto r = inner_->Write(data);
    owner_.Leave();
    return r;
  }
  // A write at an offset is a write, for counting and for faults alike.
  Status WriteAt(uint64_t offset, std::span<const std::byte> data) override {
    if (auto e = owner_.Enter(FsOp::kWrite, path_)) return *e;
    auto r = inner_->WriteAt(offset, data);
    owner_.Leave();
    return r;
  }
  void StartWriteback(uint64_t offset, uint64_t length) override {
    inner_->StartWriteback(offset, length);
  }
  Result<uint64_t> Length() override {
    if (auto e = owner_.Enter(FsOp::kLength, path_)) return *e;
    auto r = inner_->Length();
    owner_.Leave();
    return r;
  }
  Status Sync() override {
    if (auto e = owner_.Enter(FsOp::kSync, path_)) return *e;
    auto r = inner_->Sync();
    owner_.Leave();
    return r;
  }
  // A failed close still releases the file, as the interface promises.
  Status Close() override {
    if (auto e = owner_.Enter(FsOp::kClose, path_)) {
      (void)inner_->Close();
      return *e;
    }
    auto r = inner_->Close();
    owner_.Leave();
    return r;
  }
  // From here on the file's calls are logged under the name it took.
  Status Link(const std::string& path) override {
    if (auto e = owner_.Enter(FsOp::kLink, path_ + " -> " + path)) return *e;
    auto r = inner_->Link(path);
    owner_.Leave();
    if (r.ok()) path_ = path;
    return r;
  }

 private:
  FaultFileSystem& owner_;
  std::unique_ptr<File> inner_;
  std::string path_;
};

}  // namespace

const char* FsOpName(FsOp op) {
  switch (op) {
    case FsOp::kOpenRead: return "open";
    case FsOp::kCreate: return "create";
    case FsOp::kRead: return "read";
    case FsOp::kWrite: return "write";
    case FsOp::kLength: return "length";
    case FsOp::kSync: return "sync";
    case FsOp::kClose: return "close";
    case FsOp::kProbe: return "probe";
    case FsOp::kHasFile: return "has-file";
    case FsOp::kList: return "list";
    case FsOp::kRemove: return "remove";
    case FsOp::kRename: return "rename";
    case FsOp::kLink: return "link";
    case FsOp::kClearAttributes: return "clear-attributes";
    case FsOp::kCopyPermissions: return "copy-permissions";
    case FsOp::kSyncDirectory: return "sync-directory";
    case FsOp::kProbeEntry: return "probe-entry";
    case FsOp::kMakeDirectory: return "make-directory";
    case FsOp::kRemoveDirectory: return "remove-directory";
    case FsOp::kListFiles: return "list-files";
    case FsOp::kAny: return "any";
  }
  return "?";
}

namespace {

// The number, over all operations, of the call this thread entered last.
thread_local int entered_call = 0;

}  // namespace

std::optional<Error> FaultFileSystem::Enter(FsOp op, const std::string& path) {
  std::optional<ErrorKind> injected;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    int& count = counts_[static_cast<int>(op)];
    ++count;
    entered_call = ++total_;
    log_.push_back(std::string(FsOpName(op)) + " " + path);
    for (const Rule& rule : rules_) {
      int n = rule.op == FsOp::kAny ? total_ : (rule.op == op ? count : -1);
      if (n < 0) continue;
      bool hit = rule.repeat == Repeat::kOnce ? n == rule.nth : n >= rule.nth;
      if (hit) {
        ++failures_;
        injected = rule.kind;
        break;
      }
    }
  }
  if (!injected) return std::nullopt;
  Leave();
  return InjectedError(*injected);
}

void FaultFileSystem::Leave() {
  if (after_action_ && entered_call == after_nth_) after_action_();
}

Result<std::unique_ptr<File>> FaultFileSystem::OpenRead(const std::string& path) {
  if (auto e = Enter(FsOp::kOpenRead, path)) return *e;
  auto r = inner_.OpenRead(path);
  Leave();
  if (!r.ok()) return r.error();
  return std::unique_ptr<File>(new FaultFile(*this, std::move(r.value()), path));
}

Result<std::unique_ptr<File>> FaultFileSystem::CreateExclusive(const std::string& path) {
  if (auto e = Enter(FsOp::kCreate, path)) return *e;
  auto r = inner_.CreateExclusive(path);
  Leave();
  if (!r.ok()) return r.error();
  return std::unique_ptr<File>(new FaultFile(*this, std::move(r.value()), path));
}

Result<std::unique_ptr<File>> FaultFileSystem::CreateUnnamed(const std::string& directory) {
  if (!allow_unnamed_) return FileSystem::CreateUnnamed(directory);
  std::string name = "*";
  name += std::to_string(++unnamed_made_);
  const std::string label = JoinPath(directory, name);
  if (auto e = Enter(FsOp::kCreate, label)) return *e;
  auto r = inner_.CreateUnnamed(directory);
  Leave();
  if (!r.ok()) return r.error();
  return std::unique_ptr<File>(new FaultFile(*this, std::move(r.value()), label));
}

Result<PathKind> FaultFileSystem::Probe(const std::string& path) {
  if (auto e = Enter(FsOp::kProbe, path)) return *e;
  auto r = inner_.Probe(path);
  Leave();
  return r;
}

Result<bool> FaultFileSystem::HasOrdinaryFile(const std::string& directory) {
  if (auto e = Enter(FsOp::kHasFile, directory)) return *e;
  auto r = inner_.HasOrdinaryFile(directory);
  Leave();
  return r;
}

Result<std::vector<std::string>> FaultFileSystem::ListNames(const std::string& directory) {
  if (auto e = Enter(FsOp::kList, directory)) return *e;
  auto r = inner_.ListNames(directory);
  Leave();
  return r;
}

Result<std::vector<std::string>> FaultFileSystem::ListFiles(const std::string& directory,
                                                            size_t limit) {
  if (auto e = Enter(FsOp::kListFiles, directory)) return *e;
  auto r = inner_.ListFiles(directory, limit);
  Leave();
  return r;
}

Status FaultFileSystem::Remove(const std::string& path) {
  if (auto e = Enter(FsOp::kRemove, path)) return *e;
  auto r = inner_.Remove(path);
  Leave();
  return r;
}

Status FaultFileSystem::Rename(const std::string& from, const std::string& to) {
  if (auto e = Enter(FsOp::kRename, from + " -> " + to)) return *e;
  auto r = inner_.Rename(from, to);
  Leave();
  return r;
}

Status FaultFileSystem::ClearAttributes(const std::string& path) {
  if (auto e = Enter(FsOp::kClearAttributes, path)) return *e;
  auto r = inner_.ClearAttributes(path);
  Leave();
  return r;
}

Status FaultFileSystem::CopyPermissions(const std::string& model, const std::string& path) {
  if (auto e = Enter(FsOp::kCopyPermissions, model + " -> " + path)) return *e;
  auto r = inner_.CopyPermissions(model, path);
  Leave();
  return r;
}

Status FaultFileSystem::SyncDirectory(const std::string& directory) {
  if (auto e = Enter(FsOp::kSyncDirectory, directory)) return *e;
  auto r = inner_.SyncDirectory(directory);
  Leave();
  return r;
}

Result<EntryKind> FaultFileSystem::ProbeEntry(const std::string& path) {
  if (auto e = Enter(FsOp::kProbeEntry, path)) return *e;
  auto r = inner_.ProbeEntry(path);
  Leave();
  return r;
}

Status FaultFileSystem::MakeDirectory(const std::string& path) {
  if (auto e = Enter(FsOp::kMakeDirectory, path)) return *e;
  auto r = inner_.MakeDirectory(path);
  Leave();
  return r;
}

Status FaultFileSystem::RemoveEmptyDirectory(const std::string& path) {
  if (auto e = Enter(FsOp::kRemoveDirectory, path)) return *e;
  auto r = inner_.RemoveEmptyDirectory(path);
  Leave();
  return r;
}

}  // namespace actualiza
