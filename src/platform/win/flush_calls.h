#ifndef ACTUALIZA_PLATFORM_WIN_FLUSH_CALLS_H_
#define ACTUALIZA_PLATFORM_WIN_FLUSH_CALLS_H_

#include <windows.h>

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
  // MoveFileExW.
  virtual bool Move(const wchar_t* from, const wchar_t* to, DWORD flags) = 0;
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
