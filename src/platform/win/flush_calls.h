#ifndef ACTUALIZA_PLATFORM_WIN_FLUSH_CALLS_H_
#define ACTUALIZA_PLATFORM_WIN_FLUSH_CALLS_H_

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace actualiza {

// The system's calls by which the file system makes files and names durable, behind one seam so
// that a test can see the order in which they are made. Every call may be made from any thread.
class FlushCalls {
 public:
  virtual ~FlushCalls() = default;
  // Whether FlushDataOnly has a system call behind it. Where it has none, each file is written
  // out with a full flush instead.
  virtual bool HasDataOnlyFlush() = 0;
  // Writes the file's data from the system's cache to the device: no metadata, and no flush of
  // the device's own write cache. False, with the thread's last error set, when it failed.
  virtual bool FlushDataOnly(HANDLE file) = 0;
  // Writes the file's data and metadata, commits the volume's journal and flushes the device's
  // write cache (FlushFileBuffers). False, with the thread's last error set, when it failed.
  virtual bool FlushFully(HANDLE file) = 0;
  // Gives the open `file` (opened with DELETE access) the name `to` in the folder held open by
  // `folder`, replacing in one step a file that stands there, read-only or not where the system
  // can; never write-through. False, with the thread's last error set, when it failed.
  virtual bool Rename(HANDLE file, HANDLE folder, std::wstring_view to) = 0;
  // The name of the file system of the volume that holds the open `file` ("NTFS", "FAT32"...);
  // empty when the volume does not tell.
  virtual std::wstring FileSystemName(HANDLE file) = 0;
};

// Whether the file system named `name` (FlushCalls::FileSystemName) journals its metadata, so
// that one full flush of any file on the volume commits every change of names and sizes logged
// before it: NTFS and ReFS. Nothing else is taken to: FAT, exFAT and whatever the program does
// not know get a full flush of each file.
bool JournalsMetadata(std::wstring_view name);

// The flushes of the files of one group, all on one volume, that are made durable together.
class GroupFlush {
 public:
  // Writes out the data of the open `file`, a handle that may write. Only the data, from the
  // system's cache, where the system can flush data alone and the volume's file system journals
  // its metadata (asked once, through the first file): then the group's one full flush commits
  // the file's name and size with everything logged before. A full flush of the file itself
  // otherwise. False, with the thread's last error set, when it failed.
  bool WriteOut(HANDLE file);
  // Whether every file written out so far got a full flush of its own.
  bool each_fully() const { return each_fully_; }

 private:
  std::optional<bool> batched_;
  bool each_fully_ = true;
};

// The calls in use: the system's own unless a test has put others in their place.
FlushCalls& CurrentFlushCalls();

// Puts `calls` in the place of the system's own while it lives. Not to be made while a file
// system call is under way.
class ScopedFlushCalls {
 public:
  explicit ScopedFlushCalls(FlushCalls& calls);
  ~ScopedFlushCalls();
  ScopedFlushCalls(const ScopedFlushCalls&) = delete;
  ScopedFlushCalls& operator=(const ScopedFlushCalls&) = delete;

 private:
  FlushCalls* previous_;
};

// The system's own calls, for a test's calls to forward to.
FlushCalls& SystemFlushCalls();

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_WIN_FLUSH_CALLS_H_
