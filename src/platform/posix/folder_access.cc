#include "platform/folder_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace actualiza {
namespace {

class PosixFolderAccess final : public FolderAccess {
 public:
  // The system answers for the process's own rights (its effective user), and changes nothing.
  // A folder one may write in but not enter cannot take files either.
  // A file system mounted read-only answers so for every user, the superuser included.
  Result<FolderWrite> WriteAccessTo(const std::string& directory) override {
    if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0) {
      return FolderWrite::kAllowed;
    }
    const Error error = ErrorFromErrno(errno);
    if (IsReadOnlyMedium(error)) return FolderWrite::kReadOnlyMedium;
    if (error.code == EACCES || error.code == EPERM) return FolderWrite::kNotPermitted;
    return error;
  }
  bool RunsAsAdministrator() override { return ::geteuid() == 0; }
  // Nothing asks a person for an administrator's rights here: the folder is theirs to choose.
  bool CanRestartAsAdministrator() override { return false; }
  Status RestartAsAdministrator(const RestartRequest& request) override {
    (void)request;
    return MakeError(OwnError::kNotSupported);
  }
};

}  // namespace

FolderAccess& SystemFolderAccess() {
  static PosixFolderAccess access;
  return access;
}

Status StartAsAdministrator(const std::string& program, const std::vector<std::string>& arguments) {
  (void)program;
  (void)arguments;
  return MakeError(OwnError::kNotSupported);
}

}  // namespace actualiza
