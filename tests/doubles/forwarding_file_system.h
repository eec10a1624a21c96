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
#include "platform/folder.h"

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

class ForwardingFileSystem;

// A folder that hands every call to another one; the folders it opens or makes are wrapped by
// its file system's WrapFolder, so that a decorator reaches every folder of the tree.
class ForwardingFolder : public Folder {
 public:
  ForwardingFolder(ForwardingFileSystem& owner, std::unique_ptr<Folder> inner)
      : owner_(owner), inner_(std::move(inner)) {}

  const std::string& display_path() const override { return inner_->display_path(); }
  Result<std::unique_ptr<Folder>> OpenFolder(const std::string& name) override;
  Result<std::unique_ptr<Folder>> MakeFolder(const std::string& name) override;
  Status RemoveEmptyFolder(const std::string& name) override {
    return inner_->RemoveEmptyFolder(name);
  }
  Result<std::unique_ptr<File>> OpenRead(const std::string& name) override {
    return inner_->OpenRead(name);
  }
  Result<std::unique_ptr<File>> CreateExclusive(const std::string& name) override {
    return inner_->CreateExclusive(name);
  }
  Result<std::unique_ptr<File>> CreateUnnamed() override { return inner_->CreateUnnamed(); }
  Result<PathKind> Probe(const std::string& name) override { return inner_->Probe(name); }
  Result<EntryKind> ProbeEntry(const std::string& name) override {
    return inner_->ProbeEntry(name);
  }
  Result<std::vector<std::string>> ListNames() override { return inner_->ListNames(); }
  Result<std::vector<std::string>> ListFiles(size_t limit) override {
    return inner_->ListFiles(limit);
  }
  Status Remove(const std::string& name) override { return inner_->Remove(name); }
  Status Rename(const std::string& from, const std::string& to) override {
    return inner_->Rename(from, to);
  }
  Status ClearAttributes(const std::string& name) override { return inner_->ClearAttributes(name); }
  Status CopyPermissions(const std::string& model, const std::string& name) override {
    return inner_->CopyPermissions(model, name);
  }
  Result<std::unique_ptr<File>> HoldForRelease(const std::string& name) override {
    return inner_->HoldForRelease(name);
  }
  Result<std::unique_ptr<DirectoryLock>> Lock(const std::string& lock_name) override {
    return inner_->Lock(lock_name);
  }
  Status Sync() override { return inner_->Sync(); }
  Status SyncFiles(const std::vector<std::string>& names,
                   const std::vector<File*>& unnamed) override {
    return inner_->SyncFiles(names, unnamed);
  }
  bool SyncsAlongsideOtherCalls() const override { return inner_->SyncsAlongsideOtherCalls(); }

 protected:
  Folder& inner() { return *inner_; }
  ForwardingFileSystem& owner() { return owner_; }

 private:
  ForwardingFileSystem& owner_;
  std::unique_ptr<Folder> inner_;
};

// A file system that hands every call to another one. Its folders are the inner file system's,
// each wrapped by WrapFolder: a decorator that changes folder calls overrides WrapFolder with a
// ForwardingFolder of its own.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}

  Result<std::unique_ptr<Folder>> OpenFolder(const std::string& path) override {
    Result<std::unique_ptr<Folder>> opened = inner_.OpenFolder(path);
    if (!opened.ok()) return opened.error();
    return WrapFolder(std::move(*opened));
  }
  Result<std::unique_ptr<File>> OpenRead(const std::string& path) override {
    return inner_.OpenRead(path);
  }
  Result<PathKind> Probe(const std::string& path) override { return inner_.Probe(path); }
  Result<bool> HasOrdinaryFile(const std::string& directory) override {
    return inner_.HasOrdinaryFile(directory);
  }

  // The folder handed out for the inner file system's `folder`.
  virtual std::unique_ptr<Folder> WrapFolder(std::unique_ptr<Folder> folder) {
    return std::make_unique<ForwardingFolder>(*this, std::move(folder));
  }

  // What `opened` holds, handed to a new `Wrapper` made from it and `args`; or its error.
  template <typename Wrapper, typename... Args>
  static Result<std::unique_ptr<File>> Wrap(Result<std::unique_ptr<File>> opened, Args&&... args) {
    if (!opened.ok()) return opened.error();
    return std::unique_ptr<File>(new Wrapper(std::move(*opened), std::forward<Args>(args)...));
  }

 protected:
  FileSystem& inner() { return inner_; }

 private:
  FileSystem& inner_;
};

inline Result<std::unique_ptr<Folder>> ForwardingFolder::OpenFolder(const std::string& name) {
  Result<std::unique_ptr<Folder>> opened = inner_->OpenFolder(name);
  if (!opened.ok()) return opened.error();
  return owner_.WrapFolder(std::move(*opened));
}

inline Result<std::unique_ptr<Folder>> ForwardingFolder::MakeFolder(const std::string& name) {
  Result<std::unique_ptr<Folder>> made = inner_->MakeFolder(name);
  if (!made.ok()) return made.error();
  return owner_.WrapFolder(std::move(*made));
}

}  // namespace actualiza

#endif  // ACTUALIZA_TESTS_DOUBLES_FORWARDING_FILE_SYSTEM_H_
