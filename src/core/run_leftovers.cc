#include "core/run_leftovers.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "core/held_folders.h"
#include "core/temp_file.h"

namespace actualiza {

RunLeftovers& RunLeftovers::Current() {
  static RunLeftovers leftovers;
  return leftovers;
}

void RunLeftovers::Begin() {
  {
    std::lock_guard<BriefLock> lock(mutex_);
    temporaries_.clear();
  }
  staged_ = nullptr;
  folders_ = nullptr;
  replaced_ = false;
}

void RunLeftovers::End() {
  RemoveEmptyFolders();
  staged_ = nullptr;
  folders_ = nullptr;
}

void RunLeftovers::AddTemporary(TempFile* file) {
  std::lock_guard<BriefLock> lock(mutex_);
  temporaries_.insert(file);
}

void RunLeftovers::DropTemporary(TempFile* file) {
  std::lock_guard<BriefLock> lock(mutex_);
  temporaries_.erase(file);
}

void RunLeftovers::RemoveAll() {
  if (staged_ != nullptr) std::exchange(staged_, nullptr)->Discard();
  std::vector<TempFile*> alive;
  {
    std::lock_guard<BriefLock> lock(mutex_);
    alive.assign(temporaries_.begin(), temporaries_.end());
  }
  // Each discard drops its temporary from the set.
  for (TempFile* file : alive) static_cast<void>(file->Discard());
  RemoveEmptyFolders();
}

void RunLeftovers::RemoveEmptyFolders() {
  if (folders_ != nullptr) folders_->RemoveEmptyMade();
}

void EndAtSystemRequest(DialogServices& dialogs) {
  RunLeftovers::Current().RemoveAll();
  dialogs.EndProgram(ExitStatus::kEndedBySystem);
  std::abort();  // EndProgram does not return; the compiler cannot see that through the call.
}

}  // namespace actualiza
