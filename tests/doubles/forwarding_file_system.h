#ifndef ACTUALIZA_TESTS_DOUBLES_FORWARDING_FILE_SYSTEM_H_
#define ACTUALIZA_TESTS_DOUBLES_FORWARDING_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace actualiza {

// A file that hands every call to another one. A decorator derives from it and overrides only
// the calls it changes.
class ForwardingFile : public File {
 public:
  explicit ForwardingFile(std::unique_ptr<File> inner) : inner_(std::move(inner)) {}

  Result<size_t> ReadAt(uint64_t offset, std::span<std::byte> buffer) override {
    return inner_->ReadAt(offset, buffer);
  }
  Status Write(std::span<const std::byte> data) override { return inner_->Write(data); }
  Status WriteAt(uint64_t offset, std::span<const std::byte> data) override {
    return inner_->WriteAt(offset, data);
  }
  void StartWriteback(uint64_t offset, uint64_t length) override {
    inner_->StartWriteback(offset, length);
  }
  Result<uint64_t> Length() override { return inner_->Length(); }
  Status Sync() override { return inner_->Sync(); }
  Status Close() override { return inner_->Close(); }
  Status Link(const std::string& path) override { return inner_->Link(path); }

 protected:
  File& inner() { return *inner_; }

 private:
  std::unique_ptr<File> inner_;
};

// A file system that hands every call to another one, the interface's optional calls included:
// CreateUnnamed, CopyPermissions, LockDirectory and SyncFiles reach the inner file system's own
// versions, not the interface's defaults. A decorator that wants a default (SyncFiles through its
// own files, say) overrides that call and names the default.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}

  Result<std::unique_ptr<File>> OpenRead(const std::string& path) override {
    return inner_.OpenRead(path);
  }
  Result<std::unique_ptr<File>> CreateExclusive(const std::string& path) override {
    return inner_.CreateExclusive(path);
  }
  Result<std::unique_ptr<File>> CreateUnnamed(const std::string& directory) override {
    return inner_.CreateUnnamed(directory);
  }
  Result<PathKind> Probe(const std::string& path) override { return inner_.Probe(path); }
  Result<bool> HasOrdinaryFile(const std::string& directory) override {
    return inner_.HasOrdinaryFile(directory);
  }
  Result<std::vector<std::string>> ListNames(const std::string& directory) override {
    return inner_.ListNames(directory);
  }
  Status Remove(const std::string& path) override { return inner_.Remove(path); }
  Status Rename(const std::string& from, const std::string& to) override {
    return inner_.Rename(from, to);
  }
  Status ClearAttributes(const std::string& path) override { return inner_.ClearAttributes(path); }
  Status CopyPermissions(const std::string& model, const std::string& path) override {
    return inner_.CopyPermissions(model, path);
  }
  Result<std::unique_ptr<DirectoryLock>> LockDirectory(const std::string& directory,
                                                       const std::string& lock_name) override {
    return inner_.LockDirectory(directory, lock_name);
  }
  Result<EntryKind> ProbeEntry(const std::string& path) override { return inner_.ProbeEntry(path); }
  Status MakeDirectory(const std::string& path) override { return inner_.MakeDirectory(path); }
  Status RemoveEmptyDirectory(const std::string& path) override {
    return inner_.RemoveEmptyDirectory(path);
  }
  Status SyncDirectory(const std::string& directory) override {
    return inner_.SyncDirectory(directory);
  }
  Status SyncFiles(const std::string& directory, const std::vector<std::string>& paths,
                   const std::vector<File*>& unnamed) override {
    return inner_.SyncFiles(directory, paths, unnamed);
  }
  bool SyncsAlongsideOtherCalls() const override { return inner_.SyncsAlongsideOtherCalls(); }

 protected:
  FileSystem& inner() { return inner_; }

  // What `opened` holds, handed to a new `Wrapper` made from it and `args`; or its error.
  template <typename Wrapper, typename... Args>
  static Result<std::unique_ptr<File>> Wrap(Result<std::unique_ptr<File>> opened, Args&&... args) {
    if (!opened.ok()) return opened.error();
    return std::unique_ptr<File>(new Wrapper(std::move(*opened), std::forward<Args>(args)...));
  }

 private:
  FileSystem& inner_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_TESTS_DOUBLES_FORWARDING_FILE_SYSTEM_H_
