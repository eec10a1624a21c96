#ifndef ACTUALIZA_UPDATE_FILE_RELEASE_H_
#define ACTUALIZA_UPDATE_FILE_RELEASE_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/file_system.h"

namespace actualiza {

// Closes files on helper threads of its own. A run that replaces an installed file opens the old
// file before the rename that replaces it and hands it here after: the rename then only unlinks
// a name, and the last close, where the system evicts the old file and discards its blocks,
// happens on a helper thread while the run goes on with its next files. Nothing here changes
// what is named or flushed, nor when.
//
// At most `bound` files wait at once: Release waits for room. The bound is a group's worth, so
// that while the run makes the next group's copies the helpers still let go of the last group's
// old files; with 64 the helpers sat idle then and the run waited on them while it placed (the
// replacing of 32,766 small files took 2.2 s against 1.7 s with 1,024, on 15 cores). The files
// are taken in the order they were given, by `helpers` threads at once: one alone closes no
// faster than the run replaces, and six or eight were no faster than four, since the system's
// discards of the freed blocks then queue behind each other. A failed close only counts, since
// the file is released all the same and its content is no longer the program's concern.
class FileRelease {
 public:
  static constexpr size_t kDefaultBound = 1024;
  static constexpr size_t kDefaultHelpers = 4;

  explicit FileRelease(size_t bound = kDefaultBound, size_t helpers = kDefaultHelpers);
  // Closes every file still waiting.
  ~FileRelease();
  FileRelease(const FileRelease&) = delete;
  FileRelease& operator=(const FileRelease&) = delete;

  // Takes `file` to be closed; a null file is nothing to do.
  void Release(std::unique_ptr<File> file);
  // Returns once every file given so far is closed: true when any was still open. A run calls it
  // before it writes its ledger, so that no old file is still held open when the run ends, and
  // when it needs the room on the disk that the old files take until they are let go.
  bool Drain();
  // How many closes have failed so far.
  size_t failed_closes() const;

 private:
  void Work();

  const size_t bound_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<File>> waiting_;
  size_t closing_ = 0;  // files the helpers took from waiting_ and are closing
  bool stopping_ = false;
  size_t failed_ = 0;
  std::vector<std::thread> helpers_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_UPDATE_FILE_RELEASE_H_
