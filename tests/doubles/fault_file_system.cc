#include "doubles/fault_file_system.h"

#include <cerrno>

namespace actualiza {
namespace {

Error InjectedError(ErrorKind kind, int code) {
  // A real errno of the requested class, so descriptions look like the system's own.
  Error error = ErrorFromErrno(code != 0 ? code : kind == ErrorKind::kAccess ? EACCES : EIO);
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
  // From here on the file's calls are logged under the name it took, in its folder.
  Status Link(const std::string& name) override {
    const std::string path = JoinPath(path_.substr(0, path_.find_last_of(kPathSeparator)), name);
    if (auto e = owner_.Enter(FsOp::kLink, path_ + " -> " + path)) return *e;
    auto r = inner_->Link(name);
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
    case FsOp::kOpenFolder:
      return "open-folder";
    case FsOp::kHold: return "hold";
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
  int code = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    int& count = counts_[static_cast<int>(op)];
    ++count;
    entered_call = ++total_;
    log_.push_back(std::string(FsOpName(op)) + " " + path);
    rule_counts_.resize(rules_.size());
    for (size_t r = 0; r < rules_.size(); ++r) {
      const Rule& rule = rules_[r];
      int n = rule.op == FsOp::kAny ? total_ : (rule.op == op ? count : -1);
      if (n < 0) continue;
      if (!rule.path.empty()) {
        if (rule.path != path) continue;
        n = ++rule_counts_[r];
      }
      bool hit = rule.repeat == Repeat::kOnce ? n == rule.nth : n >= rule.nth;
      if (hit) {
        ++failures_;
        injected = rule.kind;
        code = rule.code;
        break;
      }
    }
  }
  if (!injected) return std::nullopt;
  Leave();
  return InjectedError(*injected, code);
}

void FaultFileSystem::Leave() {
  if (after_action_ && entered_call == after_nth_) after_action_();
}

namespace {

class FaultFolder final : public Folder {
 public:
  FaultFolder(FaultFileSystem& owner, std::unique_ptr<Folder> inner)
      : owner_(owner), inner_(std::move(inner)) {}

  const std::string& display_path() const override { return inner_->display_path(); }

  Result<std::unique_ptr<Folder>> OpenFolder(const std::string& name) override {
    if (auto e = owner_.Enter(FsOp::kOpenFolder, At(name))) return *e;
    auto r = inner_->OpenFolder(name);
    owner_.Leave();
    return Wrap(std::move(r));
  }
  Result<std::unique_ptr<Folder>> MakeFolder(const std::string& name) override {
    if (auto e = owner_.Enter(FsOp::kMakeDirectory, At(name))) return *e;
    auto r = inner_->MakeFolder(name);
    owner_.Leave();
    return Wrap(std::move(r));
  }
  Status RemoveEmptyFolder(const std::string& name) override {
    return Counted(FsOp::kRemoveDirectory, At(name),
                   [&] { return inner_->RemoveEmptyFolder(name); });
  }
  Result<std::unique_ptr<File>> OpenRead(const std::string& name) override {
    return CountedFile(FsOp::kOpenRead, At(name), [&] { return inner_->OpenRead(name); });
  }
  Result<std::unique_ptr<File>> CreateExclusive(const std::string& name) override {
    return CountedFile(FsOp::kCreate, At(name), [&] { return inner_->CreateExclusive(name); });
  }
  Result<std::unique_ptr<File>> CreateUnnamed() override {
    if (!owner_.unnamed_allowed()) return MakeError(OwnError::kNotSupported);
    return CountedFile(FsOp::kCreate, At("*" + std::to_string(owner_.NextUnnamed())),
                       [&] { return inner_->CreateUnnamed(); });
  }
  Result<PathKind> Probe(const std::string& name) override {
    if (auto e = owner_.Enter(FsOp::kProbe, At(name))) return *e;
    auto r = inner_->Probe(name);
    owner_.Leave();
    return r;
  }
  Result<EntryKind> ProbeEntry(const std::string& name) override {
    if (auto e = owner_.Enter(FsOp::kProbeEntry, At(name))) return *e;
    auto r = inner_->ProbeEntry(name);
    owner_.Leave();
    return r;
  }
  Result<std::vector<std::string>> ListNames() override {
    if (auto e = owner_.Enter(FsOp::kList, display_path())) return *e;
    auto r = inner_->ListNames();
    owner_.Leave();
    return r;
  }
  Result<std::vector<std::string>> ListFiles(size_t limit) override {
    if (auto e = owner_.Enter(FsOp::kListFiles, display_path())) return *e;
    auto r = inner_->ListFiles(limit);
    owner_.Leave();
    return r;
  }
  Status Remove(const std::string& name) override {
    return Counted(FsOp::kRemove, At(name), [&] { return inner_->Remove(name); });
  }
  Status Rename(const std::string& from, const std::string& to) override {
    return Counted(FsOp::kRename, At(from) + " -> " + At(to),
                   [&] { return inner_->Rename(from, to); });
  }
  Status ClearAttributes(const std::string& name) override {
    return Counted(FsOp::kClearAttributes, At(name), [&] { return inner_->ClearAttributes(name); });
  }
  Result<std::unique_ptr<File>> HoldForRelease(const std::string& name) override {
    if (auto e = owner_.Enter(FsOp::kHold, At(name))) return *e;
    auto r = inner_->HoldForRelease(name);
    owner_.Leave();
    return r;
  }
  Status CopyPermissions(const std::string& model, const std::string& name) override {
    return Counted(FsOp::kCopyPermissions, At(model) + " -> " + At(name),
                   [&] { return inner_->CopyPermissions(model, name); });
  }
  Result<std::unique_ptr<DirectoryLock>> Lock(const std::string& lock_name) override {
    return inner_->Lock(lock_name);
  }
  Status Sync() override {
    return Counted(FsOp::kSyncDirectory, display_path(), [&] { return inner_->Sync(); });
  }
  // The interface's own, made of this folder's counted calls.
  Status SyncFiles(const std::vector<std::string>& names,
                   const std::vector<File*>& unnamed) override {
    return Folder::SyncFiles(names, unnamed);
  }
  bool SyncsAlongsideOtherCalls() const override { return inner_->SyncsAlongsideOtherCalls(); }

 private:
  std::string At(const std::string& name) const { return JoinPath(display_path(), name); }

  template <typename Call>
  Status Counted(FsOp op, const std::string& label, Call call) {
    if (auto e = owner_.Enter(op, label)) return *e;
    Status r = call();
    owner_.Leave();
    return r;
  }

  // The same for a call that opens a file, which is handed out under `label`.
  template <typename Call>
  Result<std::unique_ptr<File>> CountedFile(FsOp op, const std::string& label, Call call) {
    if (auto e = owner_.Enter(op, label)) return *e;
    Result<std::unique_ptr<File>> r = call();
    owner_.Leave();
    if (!r.ok()) return r.error();
    return std::unique_ptr<File>(new FaultFile(owner_, std::move(*r), label));
  }

  Result<std::unique_ptr<Folder>> Wrap(Result<std::unique_ptr<Folder>> opened) {
    if (!opened.ok()) return opened.error();
    return std::unique_ptr<Folder>(new FaultFolder(owner_, std::move(*opened)));
  }

  FaultFileSystem& owner_;
  std::unique_ptr<Folder> inner_;
};

}  // namespace

Result<std::unique_ptr<Folder>> FaultFileSystem::OpenFolder(const std::string& path) {
  if (auto e = Enter(FsOp::kOpenFolder, path)) return *e;
  auto r = inner_.OpenFolder(path);
  Leave();
  if (!r.ok()) return r.error();
  return std::unique_ptr<Folder>(new FaultFolder(*this, std::move(*r)));
}

Result<std::unique_ptr<File>> FaultFileSystem::OpenRead(const std::string& path) {
  if (auto e = Enter(FsOp::kOpenRead, path)) return *e;
  auto r = inner_.OpenRead(path);
  Leave();
  if (!r.ok()) return r.error();
  return std::unique_ptr<File>(new FaultFile(*this, std::move(r.value()), path));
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

}  // namespace actualiza
