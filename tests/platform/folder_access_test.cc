// What the system answers for a folder this process would change: a folder it may write, one
// whose rights it lacks, and one on a file system mounted read-only, where nobody may write, the
// superuser neither. Each case runs in a child process, which may change its own user and mounts.
#include "platform/folder_access.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"

namespace actualiza {
namespace {

// The child's exit statuses beyond the three answers.
constexpr int kCheckFailed = 10;
constexpr int kNoSetup = 11;

int ExitFor(const Result<FolderWrite>& found) {
  if (!found.ok()) return kCheckFailed;
  return static_cast<int>(*found);
}

// Runs `child` in a forked process and returns its exit status.
template <typename F>
int InChild(F child) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(child());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PosixFolderAccessTest, WritableFolder) {
  TempDir dir;
  EXPECT_EQ(InChild([&] { return ExitFor(SystemFolderAccess().WriteAccessTo(dir.path())); }),
            static_cast<int>(FolderWrite::kAllowed));
  EXPECT_EQ(InChild([&] { return ExitFor(SystemFolderAccess().WriteAccessTo(dir / "falta")); }),
            kCheckFailed);
}

TEST(PosixFolderAccessTest, FolderOfAnotherUser) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const int status = InChild([&] {
    // Another user than the folder's owner, when the tests may become one.
    if (::geteuid() == 0 && ::setgid(65534) != 0) return kNoSetup;
    if (::geteuid() == 0 && ::setuid(65534) != 0) return kNoSetup;
    if (::geteuid() == 0) return kNoSetup;
    return ExitFor(SystemFolderAccess().WriteAccessTo(dir.path()));
  });
  if (status == kNoSetup) GTEST_SKIP() << "cannot run as another user";
  EXPECT_EQ(status, static_cast<int>(FolderWrite::kNotPermitted));
}

TEST(PosixFolderAccessTest, ReadOnlyMediumEvenForTheSuperuser) {
  TempDir dir;
  const std::string mount_point = dir / "unidad";
  ASSERT_EQ(::mkdir(mount_point.c_str(), 0777), 0);
  const int status = InChild([&] {
    // A mount of this process's own, which goes with it.
    if (::unshare(CLONE_NEWNS) != 0) return kNoSetup;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kNoSetup;
    if (::mount("solo-lectura", mount_point.c_str(), "tmpfs", MS_RDONLY, "mode=0777") != 0) {
      return kNoSetup;
    }
    return ExitFor(SystemFolderAccess().WriteAccessTo(mount_point));
  });
  if (status == kNoSetup) GTEST_SKIP() << "cannot mount a file system here";
  EXPECT_EQ(status, static_cast<int>(FolderWrite::kReadOnlyMedium));
}

}  // namespace
}  // namespace actualiza
