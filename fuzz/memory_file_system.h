#ifndef ACTUALIZA_FUZZ_MEMORY_FILE_SYSTEM_H_
#define ACTUALIZA_FUZZ_MEMORY_FILE_SYSTEM_H_

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/folder.h"

namespace actualiza {

// A file system held in memory, for runs over generated inputs: no disk, no clean-up, and every
// run starts from the same state. Paths are compared exactly. A file open for reading keeps the
// content it had when it was opened, as an open descriptor keeps a replaced file. Writes beyond
// `capacity` bytes in all fail as a full disk does, so that no input can exhaust memory.
class MemoryFileSystem final : public FileSystem {
 public:
  explicit MemoryFileSystem(size_t capacity = size_t{64} << 20) : capacity_(capacity) {}

  void AddDirectory(const std::string& path) { directories_.insert(path); }
  void SetFile(const std::string& path, std::string content);
  bool Exists(const std::string& path) const { return files_.count(path) != 0; }
  // The file's content; empty when there is none.
  std::string Content(const std::string& path) const;
  std::vector<std::string> FileNames() const;

  // Its folders reach their files by the paths formed from their names; memory holds no links.
  Result<std::unique_ptr<Folder>> OpenFolder(const std::string& path) override;
  Result<std::unique_ptr<File>> OpenRead(const std::string& path) override;
  Result<PathKind> Probe(const std::string& path) override;
  Result<bool> HasOrdinaryFile(const std::string& directory) override;

  // The calls by path that its folders make.
  Result<std::unique_ptr<File>> CreateExclusive(const std::string& path);
  Status Remove(const std::string& path);
  Status Rename(const std::string& from, const std::string& to);
  Status ClearAttributes(const std::string& path);
  Status SyncDirectory(const std::string& directory);
  Status MakeDirectory(const std::string& path);
  Status RemoveEmptyDirectory(const std::string& path);

 private:
  using Bytes = std::vector<std::byte>;
  class MemoryFile;
  class MemoryFolder;

  bool InExistingDirectory(const std::string& path) const;

  std::map<std::string, std::shared_ptr<Bytes>> files_;
  std::set<std::string> directories_;
  size_t capacity_;
  size_t written_ = 0;
};

}  // namespace actualiza

#endif  // ACTUALIZA_FUZZ_MEMORY_FILE_SYSTEM_H_
