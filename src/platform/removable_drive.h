#ifndef ACTUALIZA_PLATFORM_REMOVABLE_DRIVE_H_
#define ACTUALIZA_PLATFORM_REMOVABLE_DRIVE_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/file_system.h"

namespace actualiza {

// The removable drive on which continuation volumes may arrive.
class RemovableDrive {
 public:
  virtual ~RemovableDrive() = default;
  // The path of the ordinary file `name` on the drive, or nothing when no medium holds it. An
  // error of kind kBadFileName means that there is no drive at all.
  virtual Result<std::optional<std::string>> Find(const std::string& name) = 0;
};

// Removable media as mount points: the directories directly under each root, roots in order,
// directory names sorted. A root that does not exist is skipped; when none exists the drive is
// absent (kBadFileName). A root that cannot be listed, and a medium that cannot be entered (an
// access error), hold no file, and the search goes on. Another failure to look for the file on a
// medium is returned only when no medium holds the file.
class MountedMedia final : public RemovableDrive {
 public:
  MountedMedia(FileSystem& file_system, std::vector<std::string> roots)
      : file_system_(file_system), roots_(std::move(roots)) {}
  Result<std::optional<std::string>> Find(const std::string& name) override;

 private:
  FileSystem& file_system_;
  std::vector<std::string> roots_;
};

// The mount roots of the machine: /run/media/<user>, /media/<user> and /media, the user's login
// name taken from the password database.
std::vector<std::string> SystemMediaRoots();

// The removable drive of the machine: drive A: on Windows, MountedMedia over SystemMediaRoots()
// elsewhere. `file_system` must outlive the drive.
std::unique_ptr<RemovableDrive> SystemRemovableDrive(FileSystem& file_system);

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_REMOVABLE_DRIVE_H_
