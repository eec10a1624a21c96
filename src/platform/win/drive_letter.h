#ifndef ACTUALIZA_PLATFORM_WIN_DRIVE_LETTER_H_
#define ACTUALIZA_PLATFORM_WIN_DRIVE_LETTER_H_

#include <string>

#include "platform/file_system.h"
#include "platform/removable_drive.h"

namespace actualiza {

// A removable drive reached through a root directory, normally a drive letter's root ("A:\").
// Find(name) lists root + name. A root that does not exist (no such drive) is kBadFileName; a
// drive without a medium in it holds no file.
class DriveLetterMedia final : public RemovableDrive {
 public:
  DriveLetterMedia(FileSystem& file_system, std::string root);
  Result<std::optional<std::string>> Find(const std::string& name) override;

 private:
  FileSystem& file_system_;
  std::string root_;  // ends with a separator
};

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_WIN_DRIVE_LETTER_H_
