#ifndef ACTUALIZA_PLATFORM_FOLDER_H_
#define ACTUALIZA_PLATFORM_FOLDER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/file_system.h"

namespace actualiza {

// A folder that the program holds open for as long as this object lives, and through which
// alone it changes anything inside it. Every name given to its calls is one part, taken
// literally in this folder: never a path, never "." or "..", never with a separator; anything
// else is refused with ErrorKind::kBadFileName before the system is asked. So nothing done
// through a Folder can reach outside it, whatever comes to stand at any path meanwhile:
//
// - a folder is opened from its parent's handle, never through a link (a junction or mount point
//   on Windows), never onto another mounted file system, and held: on Windows held without
//   sharing deletion, so that nobody renames or replaces it while it is held; on Linux a folder
//   renamed away meanwhile is still the folder written, never what took its place;
// - files are created, linked, renamed, removed, listed and given attributes relative to the
//   held folder, never by a path formed from its name.
//
// `display_path` is the path a person reads in messages; it is never used to reach anything.
// Implementations need not be thread-safe, except where SyncsAlongsideOtherCalls says so.
class Folder {
 public:
  virtual ~Folder() = default;

  // The path shown to a person for this folder: the one it was opened at, joined with the names
  // of the folders opened on the way.
  virtual const std::string& display_path() const = 0;

  // Opens the folder `name` in this one. Fails with an access error when `name` stands as a link,
  // a reparse point or anything but a folder, or is a mount point (another file system, or
  // another mount of the same one).
  virtual Result<std::unique_ptr<Folder>> OpenFolder(const std::string& name) = 0;
  // Creates the folder `name` in this one and opens it as OpenFolder does; fails when anything
  // stands at `name`.
  virtual Result<std::unique_ptr<Folder>> MakeFolder(const std::string& name) = 0;
  // Removes the folder `name` when it is empty; fails when it is not, and never follows a link.
  // Where folders are held against deletion (Windows), this fails while this process still holds
  // `name` itself as a Folder: callers let it go first.
  virtual Status RemoveEmptyFolder(const std::string& name) = 0;

  // Opens the ordinary file `name` for reading, never through a link, never waiting on a FIFO or
  // a device.
  virtual Result<std::unique_ptr<File>> OpenRead(const std::string& name) = 0;
  // Creates the new file `name` for writing; fails if anything already stands there, and never
  // follows a link at it.
  virtual Result<std::unique_ptr<File>> CreateExclusive(const std::string& name) = 0;
  // Creates a file without a name in this folder, for writing: nobody sees it until File::Link
  // gives it a name, in this folder alone, and closed without one it vanishes, also when the
  // process ends however it ends. Fails with kNotSupported where the system or the folder's file
  // system has no such files; callers then create a named file.
  virtual Result<std::unique_ptr<File>> CreateUnnamed() {
    return MakeError(OwnError::kNotSupported);
  }

  // What a listing finds at `name`, as FileSystem::Probe tells it: a link is looked at (never
  // followed for anything else) as what it points to, a hidden name is kNone.
  virtual Result<PathKind> Probe(const std::string& name) = 0;
  // What stands at `name` itself; a link is reported as a link, whatever it points to.
  virtual Result<EntryKind> ProbeEntry(const std::string& name) = 0;
  // Every name that stands in this folder, whatever stands there: hidden files, links and
  // folders included, and where the system gives files a second, short name, that name too. A
  // name that is not listed was free when the listing was made.
  virtual Result<std::vector<std::string>> ListNames() = 0;
  // Names for which Probe, spelled as listed, finds an ordinary file (kFile): at most `limit` of
  // them, and a listing cut short at the limit is no failure. A name left out may still be a file
  // (a link to one, a name spelled in another letter case), so callers look at each name they do
  // not find. One listing costs far less than a look at each of many names.
  virtual Result<std::vector<std::string>> ListFiles(size_t limit) = 0;

  // Removes the file `name` (never a folder), never through a link; a read-only file too, as
  // removing a name from a folder does where files carry permission bits.
  virtual Status Remove(const std::string& name) = 0;
  // Renames `from` to `to`, both in this folder, replacing a file at `to` in one step.
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  // Makes the file `name` an ordinary writable file, as clearing read-only and similar
  // attributes does.
  virtual Status ClearAttributes(const std::string& name) = 0;
  // Gives the file `name` what the ordinary file `model`, both in this folder, was allowed to be:
  // its permission bits exactly (a read-only file stays read-only), and its owner and group
  // where the process may give them; nothing when `model` is not an ordinary file. Where files
  // carry no permission bits, as on Windows, a read-only file's new version is read-only too.
  virtual Status CopyPermissions(const std::string& model, const std::string& name) {
    (void)model;
    (void)name;
    return OkStatus();
  }

  // A reference to the file `name` that keeps it in being, never through a link, and does
  // nothing else: a run takes one of the installed file before the rename that replaces it and
  // closes it later, elsewhere, so that the system's release of the old file (its eviction, the
  // discard of its blocks) is not made inside the rename. Fails with kNotSupported where the
  // system cannot hold a file so without keeping it from being replaced; callers then go on
  // without one.
  virtual Result<std::unique_ptr<File>> HoldForRelease(const std::string& name) {
    (void)name;
    return MakeError(OwnError::kNotSupported);
  }

  // Takes this folder for this process alone, across processes, without waiting: null when
  // another process holds it. Where the system can lock the folder itself nothing is made in it;
  // elsewhere a file `lock_name` in it, opened without sharing and deleted when closed, is the
  // lock. A file system that cannot lock hands out a lock that holds nothing. The lock lasts
  // while the returned object lives.
  virtual Result<std::unique_ptr<DirectoryLock>> Lock(const std::string& lock_name) {
    (void)lock_name;
    return std::make_unique<DirectoryLock>();
  }

  // Makes the entries of this folder (creations, renames, removals) durable.
  virtual Status Sync() = 0;
  // Makes durable the content of each file `names` of this folder and of each open file of
  // `unnamed` made by CreateUnnamed here, and then the entries of this folder. This default syncs
  // each file and then the folder; a platform that can flush a whole file system in one call
  // does that instead, which costs far less than a wait for stable storage per file.
  virtual Status SyncFiles(const std::vector<std::string>& names,
                           const std::vector<File*>& unnamed);
  // Whether SyncFiles, and File::Link of the files it made durable, may run on a thread of its
  // own while this folder's other calls are made on another.
  virtual bool SyncsAlongsideOtherCalls() const { return false; }
};

// Whether `error`, from Folder::OpenFolder or FileSystem::OpenFolder, refused the folder because
// it stands as a link (a reparse point on Windows) or is a mount point.
bool IsRefusedFolder(const Error& error);

// Whether `name` is a name that a Folder's calls take: one part, not "." or "..", no separator
// of any system, no NUL.
bool IsFolderEntryName(const std::string& name);

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_FOLDER_H_
