#ifndef ACTUALIZA_CORE_TEMP_FILE_H_
#define ACTUALIZA_CORE_TEMP_FILE_H_

#include <memory>
#include <string>

#include "platform/folder.h"

namespace actualiza {

// A file the run writes before it takes its place: created in its held folder, without a name
// where the folder can make one, else under its temporary name, and then either kept under its
// final name or discarded, each outcome checked and returned. Destroying it without either
// discards it; so does the end of the program, however a run ends it, for every temporary still
// alive. The folder must outlive it.
class TempFile {
 public:
  // A new temporary in `folder` under `temp_name`, where nothing may stand.
  static Result<std::unique_ptr<TempFile>> Create(Folder& folder, std::string temp_name);
  // A new temporary in `folder` without a name, which takes `temp_name` only if NameAsTemporary
  // asks; fails where the folder cannot make such files.
  static Result<std::unique_ptr<TempFile>> CreateUnnamed(Folder& folder, std::string temp_name);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // The file itself while it is open.
  File& file() { return *file_; }
  bool is_open() const { return file_ != nullptr; }
  // Whether it has no name yet: it must stay open until it takes one, or it vanishes.
  bool unnamed() const { return unnamed_; }
  Folder& folder() { return folder_; }
  const std::string& temp_name() const { return temp_name_; }

  // Releases the file; a named temporary stays under its temporary name. A failed close
  // releases it all the same.
  Status Close();
  // Gives a temporary without a name its temporary name, which must be free.
  Status NameAsTemporary();
  // Takes `name` in its folder: a temporary without a name is linked there (failing when
  // anything stands at `name`), a named one renamed over whatever stands there, in one step.
  // Once this succeeded the file is the folder's, no longer a temporary. A failure leaves it a
  // temporary, to keep again or to discard.
  Status Keep(const std::string& name);
  // Removes it: closed, and its temporary name removed (nothing there is no failure). Repeated
  // after a failure, it tries the removal again.
  Status Discard();
  // Whether it was kept or discarded.
  bool settled() const { return settled_; }

 private:
  TempFile(Folder& folder, std::string temp_name, std::unique_ptr<File> file, bool unnamed);

  Folder& folder_;
  std::string temp_name_;
  std::unique_ptr<File> file_;
  bool unnamed_;
  bool settled_ = false;
};

}  // namespace actualiza

#endif  // ACTUALIZA_CORE_TEMP_FILE_H_
