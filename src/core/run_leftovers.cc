#include "core/run_leftovers.h"

#include <cstdlib>
#include <utility>

namespace actualiza {

RunLeftovers& RunLeftovers::Current() {
  static RunLeftovers leftovers;
  return leftovers;
}

void RunLeftovers::Begin(FileSystem& file_system) {
  file_system_ = &file_system;
  created_.clear();
  staged_ = nullptr;
  created_folders_.clear();
  replaced_ = false;
}

void RunLeftovers::End() {
  RemoveEmptyFolders();
  created_.clear();
  staged_ = nullptr;
  file_system_ = nullptr;
}

void RunLeftovers::Created(const std::string& path) { created_.insert(path); }

void RunLeftovers::Settled(const std::string& path) { created_.erase(path); }

void RunLeftovers::RemoveAll() {
  if (staged_ != nullptr) std::exchange(staged_, nullptr)->Discard();
  if (file_system_ != nullptr) {
    for (const std::string& path : created_) static_cast<void>(file_system_->Remove(path));
  }
  created_.clear();
  RemoveEmptyFolders();
}

void RunLeftovers::RemoveEmptyFolders() {
  if (file_system_ != nullptr) {
    for (auto it = created_folders_.rbegin(); it != created_folders_.rend(); ++it) {
      static_cast<void>(file_system_->RemoveEmptyDirectory(*it));
    }
  }
  created_folders_.clear();
}

void EndAtSystemRequest(DialogServices& dialogs) {
  RunLeftovers::Current().RemoveAll();
  dialogs.EndProgram(ExitStatus::kEndedBySystem);
  std::abort();  // EndProgram does not return; the compiler cannot see that through the call.
}

}  // namespace actualiza
