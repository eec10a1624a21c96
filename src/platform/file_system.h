#ifndef ACTUALIZA_PLATFORM_FILE_SYSTEM_H_
#define ACTUALIZA_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"

namespace actualiza {

class Folder;

// An open file. Offsets are 0-based byte offsets; callers that think in 1-based positions convert
// at their edge. Implementations need not be thread-safe.
class File {
 public:
  virtual ~File() = default;
  // Reads up to `buffer.size()` bytes at `offset`. Returns the number read, which is smaller only
  // at the end of the file.
  virtual Result<size_t> ReadAt(uint64_t offset, std::span<std::byte> buffer) = 0;
  // Appends all of `data` at the write position (files opened for writing only).
  virtual Status Write(std::span<const std::byte> data) = 0;
  // Writes all of `data` at `offset`, wherever the write position stands; the file grows as
  // needed (files opened for writing only). Where Write appends afterwards is not defined: a
  // file is written either by Write or by WriteAt. This default cannot, and fails with
  // kNotSupported.
  virtual Status WriteAt(uint64_t offset, std::span<const std::byte> data) {
    (void)offset;
    (void)data;
    return MakeError(OwnError::kNotSupported);
  }
  // Asks the system to start writing the `length` bytes at `offset` to stable storage, without
  // waiting for them, so that a later Sync, or a flush of the whole file system, finds little
  // left to do. A request, not a promise: where the system has no such request nothing happens.
  virtual void StartWriteback(uint64_t offset, uint64_t length) {
    (void)offset;
    (void)length;
  }
  virtual Result<uint64_t> Length() = 0;
  // Forces written data to stable storage.
  virtual Status Sync() = 0;
  // Releases the file. After a failed Close the file is released all the same.
  virtual Status Close() = 0;
  // Gives a file made by Folder::CreateUnnamed the name `name`, one part, in the held folder it
  // was made in (never anywhere else, whatever stands at that folder's path now), once its
  // content is written. Fails when anything stands at `name`; the file stays open either way. A
  // file that has a name cannot take another here.
  virtual Status Link(const std::string& name) {
    (void)name;
    return MakeError(OwnError::kNotSupported);
  }
};

// A directory held by one process for the time of an update run. Destroying it lets the
// directory go; the system lets it go too when the process ends, however it ends.
class DirectoryLock {
 public:
  virtual ~DirectoryLock() = default;
};

// What a listing of one exact path reports.
enum class PathKind {
  kNone,       // nothing, or only something a listing leaves out (hidden files)
  kFile,       // an ordinary file that a listing of ordinary files reports
  kDirectory,  // a directory
  kOther,      // something else a listing including directories reports (device, FIFO...)
};

// What stands at one path itself, never looked at through a link.
enum class EntryKind {
  kNone,       // nothing
  kDirectory,  // a directory
  kLink,       // a symbolic link, or on Windows any reparse point (a junction, a mount point)
  kOther,      // anything else: a file, a device...
};

// The file system as the program sees it. Paths are UTF-8 texts formed by the caller. By a path
// it only reads, and only what lies outside an installation (the package's volumes, what the
// location window looks at); whatever the program changes, it changes through a held Folder.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens the folder at `path` and holds it, as Folder describes; `path` itself is never
  // followed when it stands as a link. Everything the program changes inside an installation goes
  // through the Folder this returns and the folders opened from it.
  virtual Result<std::unique_ptr<Folder>> OpenFolder(const std::string& path);
  virtual Result<std::unique_ptr<File>> OpenRead(const std::string& path) = 0;
  // What a listing of the exact `path` finds. A missing path is kNone, not an error.
  virtual Result<PathKind> Probe(const std::string& path) = 0;
  // Whether `directory` holds at least one ordinary, listed file.
  virtual Result<bool> HasOrdinaryFile(const std::string& directory) = 0;
#ifdef _WIN32
  // The calls by path that the held folders replace, kept for the Windows implementation until
  // its own held folders take their place; nothing under the update run calls them.
  // Creates a new file for writing. Fails if anything already stands at `path`, and never follows
  // a link at `path`.
  virtual Result<std::unique_ptr<File>> CreateExclusive([[maybe_unused]] const std::string& path) {
    return MakeError(OwnError::kNotSupported);
  }
  // Creates a file without a name in `directory`, for writing: nobody sees it until File::Link
  // gives it one, and closed without one it vanishes, also when the process ends however it
  // ends. Fails with kNotSupported where the system or the directory's file system has no such
  // files; callers then create a named file.
  virtual Result<std::unique_ptr<File>> CreateUnnamed(const std::string& directory) {
    (void)directory;
    return MakeError(OwnError::kNotSupported);
  }
  // Every name that stands in `directory`, whatever stands there: hidden files, links and
  // directories included, and where the system gives files a second, short name, that name too.
  // A name that is not listed was free when the listing was made. This default cannot list, and
  // fails; callers then look at each name on its own.
  virtual Result<std::vector<std::string>> ListNames(const std::string& directory) {
    (void)directory;
    return MakeError(OwnError::kNotSupported);
  }
  // Names in `directory` for which Probe of the directory joined with the name, spelled as
  // listed, finds an ordinary file (kFile): at most `limit` of them, and a listing cut short at
  // the limit is no failure. A name left out may still be a file (a link to one, a name spelled
  // in another letter case), so callers look at each name they do not find. One listing costs
  // far less than a look at each of many names. This default cannot list, and fails; callers
  // then look at each name on its own.
  virtual Result<std::vector<std::string>> ListFiles(const std::string& directory, size_t limit) {
    (void)directory;
    (void)limit;
    return MakeError(OwnError::kNotSupported);
  }
  // Removes the file at `path` (never a directory).
  virtual Status Remove([[maybe_unused]] const std::string& path) {
    return MakeError(OwnError::kNotSupported);
  }
  // Moves `from` to `to`, replacing a file at `to` in one step.
  virtual Status Rename([[maybe_unused]] const std::string& from,
                        [[maybe_unused]] const std::string& to) {
    return MakeError(OwnError::kNotSupported);
  }
  // Makes the file an ordinary writable file, as clearing read-only and similar attributes does.
  virtual Status ClearAttributes([[maybe_unused]] const std::string& path) {
    return MakeError(OwnError::kNotSupported);
  }
  // Gives `path` the access permissions of the ordinary file `model`, with owner write added so
  // that it can be replaced again, and its owner and group where the process may give them;
  // does nothing when `model` is not an ordinary file. Where files carry no permission bits, as
  // on Windows, there is nothing to do.
  virtual Status CopyPermissions(const std::string& model, const std::string& path) {
    (void)model;
    (void)path;
    return OkStatus();
  }
  // Takes `directory` for this process alone, across processes, without waiting: null when
  // another process holds it. Where the system can lock the directory itself nothing is made in
  // it; elsewhere a file `lock_name` in it, opened without sharing and deleted when closed, is
  // the lock. A file system that cannot lock hands out a lock that holds nothing.
  virtual Result<std::unique_ptr<DirectoryLock>> LockDirectory(const std::string& directory,
                                                               const std::string& lock_name) {
    (void)directory;
    (void)lock_name;
    return std::make_unique<DirectoryLock>();
  }
  // What stands at `path` itself; a link is reported as a link, whatever it points to. This
  // default knows no links: it reports what Probe finds, a file as kOther.
  virtual Result<EntryKind> ProbeEntry(const std::string& path) {
    Result<PathKind> kind = Probe(path);
    if (!kind.ok()) return kind.error();
    if (*kind == PathKind::kNone) return EntryKind::kNone;
    return *kind == PathKind::kDirectory ? EntryKind::kDirectory : EntryKind::kOther;
  }
  // Creates the directory `path`, whose parent stands; fails when anything stands at `path`.
  virtual Status MakeDirectory(const std::string& path) {
    (void)path;
    return MakeError(OwnError::kNotSupported);
  }
  // Removes the directory `path` when it is empty; fails when it is not, and never follows a
  // link at `path`.
  virtual Status RemoveEmptyDirectory(const std::string& path) {
    (void)path;
    return MakeError(OwnError::kNotSupported);
  }
  // Makes the entries of `directory` (creations, renames, removals) durable.
  virtual Status SyncDirectory([[maybe_unused]] const std::string& directory) {
    return MakeError(OwnError::kNotSupported);
  }
  // Makes durable the content of each file of `paths`, and of each open file of `unnamed` (made
  // by CreateUnnamed), and the entries of `directory`, in which they all lie. This default syncs
  // each file and then the directory; a platform that can flush a whole file system in one call
  // does that instead, which costs far less than a wait for stable storage per file.
  virtual Status SyncFiles(const std::string& directory, const std::vector<std::string>& paths,
                           const std::vector<File*>& unnamed);
  // Whether SyncFiles, and File::Link of the files it made durable, may run on a thread of its
  // own while this file system's other calls are made on another, so that a wait for stable
  // storage need not stop the work.
  virtual bool SyncsAlongsideOtherCalls() const { return false; }

 protected:
  // Syncs each of the open `files` through its own File::Sync; the first failure is returned.
  static Status SyncOpenFiles(const std::vector<File*>& files);
#endif
};

// The file system of the machine.
FileSystem& SystemFileSystem();

// Creates the new file `path` of the machine's file system for writing, in the folder that holds
// it; fails when anything stands there, and never follows a link at it. For the tools, which
// write outside any installation.
Result<std::unique_ptr<File>> CreateNewFile(const std::string& path);

// The separator used when the program forms paths.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// How the system counts a name against its limit of kMaxNamePartUnits per name: UTF-16 units on
// Windows, UTF-8 bytes elsewhere.
enum class NameUnits { kUtf8Bytes, kUtf16Units };
#ifdef _WIN32
inline constexpr NameUnits kNativeNameUnits = NameUnits::kUtf16Units;
#else
inline constexpr NameUnits kNativeNameUnits = NameUnits::kUtf8Bytes;
#endif
inline constexpr size_t kMaxNamePartUnits = 255;

// `directory` + separator + `name`, as the program forms paths: plain concatenation.
inline std::string JoinPath(const std::string& directory, const std::string& name) {
  return directory + kPathSeparator + name;
}

// `directory` + separator + `relative`, a path inside it whose parts are separated by "\" as a
// package spells them; each "\" becomes the system's separator.
inline std::string JoinTargetPath(const std::string& directory, const std::string& relative) {
  std::string path = JoinPath(directory, relative);
  for (size_t i = directory.size() + 1; i < path.size(); ++i) {
    if (path[i] == '\\') path[i] = kPathSeparator;
  }
  return path;
}

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_FILE_SYSTEM_H_
