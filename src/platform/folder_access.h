#ifndef ACTUALIZA_PLATFORM_FOLDER_ACCESS_H_
#define ACTUALIZA_PLATFORM_FOLDER_ACCESS_H_

#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace actualiza {

// The argument by which the installer, started again with an administrator's rights for a folder,
// is told that folder: the program's own restart passes it, followed by the folder, and nothing
// else does.
inline constexpr char kRestartedForFolderArgument[] = "--reiniciado-como-administrador";
// After the folder, when the person already agreed to update from the previous version: the
// restarted program does not ask it again.
inline constexpr char kPreviousVersionAcceptedArgument[] = "--version-anterior-aceptada";

// What the program, restarted as administrator, is told by the process that restarted it.
struct RestartRequest {
  // The folder to propose; never empty.
  std::string folder;
  // The previous-version question was answered yes.
  bool previous_version_accepted = false;

  friend bool operator==(const RestartRequest&, const RestartRequest&) = default;
};

// The arguments that tell a restarted program `request`.
std::vector<std::string> RestartArguments(const RestartRequest& request);
// The request that `arguments` (those after the program's name) tell, when they are exactly what
// RestartArguments makes of one; nothing otherwise, so that any other command line is ignored.
std::optional<RestartRequest> ParseRestartArguments(const std::vector<std::string>& arguments);

// What a folder allows this process to do with its files.
enum class FolderWrite {
  kAllowed,
  // This process lacks the right; another user, or an administrator, may have it.
  kNotPermitted,
  // The medium the folder is on cannot be written at all (a file system mounted read-only, a
  // write-protected disk): nobody can change files there, an administrator neither.
  kReadOnlyMedium,
};

// Whether this process may change files in a folder, and what it can do when it may not.
class FolderAccess {
 public:
  virtual ~FolderAccess() = default;
  // Whether this process may make and replace files in `directory`, and why not. Finding out
  // leaves the folder as it was. An error is a failure to find out, not a refusal.
  virtual Result<FolderWrite> WriteAccessTo(const std::string& directory) = 0;
  // Whether the process runs with an administrator's rights.
  virtual bool RunsAsAdministrator() = 0;
  // Whether the system can start this program again with an administrator's rights, after
  // asking the person for them (Windows, when not already so).
  virtual bool CanRestartAsAdministrator() = 0;
  // Starts this program again with an administrator's rights, told `request` by its
  // RestartArguments. Fails with an access error when the person refused the rights.
  virtual Status RestartAsAdministrator(const RestartRequest& request) = 0;
};

// The system's own.
FolderAccess& SystemFolderAccess();

// Starts `program` with `arguments` with an administrator's rights, the system asking the person
// for them first, and returns once it has started. Where the system has no such request it fails
// with kNotSupported.
Status StartAsAdministrator(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_FOLDER_ACCESS_H_
