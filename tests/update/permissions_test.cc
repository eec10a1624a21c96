// A replaced file keeps the permissions of the version it replaces.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "update/run_fixture.h"

namespace actualiza {
namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class PermissionsTest : public RunTest {};

TEST_F(PermissionsTest, AProgramStaysExecutableAndProtectionsAreNotCarried) {
  Make({F("programa", "nuevo programa"), F("datos.txt", "nuevos datos"), F("nuevo.txt", "n"),
        F(".perfil", "nuevo perfil")});
  WriteFileBytes(target_ + "/programa", "viejo");
  WriteFileBytes(target_ + "/datos.txt", "viejos");
  // A hidden name, which a look at the path does not report, still names an installed file.
  WriteFileBytes(target_ + "/.perfil", "viejo perfil");
  ASSERT_EQ(::chmod((target_ + "/programa").c_str(), 04750), 0);
  ASSERT_EQ(::chmod((target_ + "/.perfil").c_str(), 0700), 0);
  ASSERT_EQ(::chmod((target_ + "/datos.txt").c_str(), 0444), 0);

  ASSERT_EQ(Run().result, RunResult::kFinished);

  EXPECT_EQ(ReadFileBytes(target_ + "/programa"), "nuevo programa");
  // Execute bits stay; the set-user bit never passes to a file from a package.
  EXPECT_EQ(ModeOf(target_ + "/programa"), 0750u);
  EXPECT_EQ(ReadFileBytes(target_ + "/.perfil"), "nuevo perfil");
  EXPECT_EQ(ModeOf(target_ + "/.perfil"), 0700u);
  // A read-only file stays read-only: the next update replaces it by a rename all the same.
  EXPECT_EQ(ModeOf(target_ + "/datos.txt"), 0444u);
  EXPECT_EQ(ModeOf(target_ + "/nuevo.txt") & 0111, 0u);
}

// Run with the rights to, the installer gives a replaced file its old owner and group, so that
// the application's user can still write it; a file new to the directory is the installer's.
TEST_F(PermissionsTest, AReplacedFileKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
  Make({F("datos.txt", "nuevos datos"), F("programa", "nuevo programa"), F("nuevo.txt", "n")});
  WriteFileBytes(target_ + "/datos.txt", "viejos");
  WriteFileBytes(target_ + "/programa", "viejo");
  ASSERT_EQ(::chown((target_ + "/datos.txt").c_str(), 1234, 5678), 0);
  ASSERT_EQ(::chown((target_ + "/programa").c_str(), 1234, 5678), 0);
  ASSERT_EQ(::chmod((target_ + "/programa").c_str(), 06755), 0);

  ASSERT_EQ(Run().result, RunResult::kFinished);

  for (const char* name : {"datos.txt", "programa"}) {
    struct stat st;
    ASSERT_EQ(::lstat((target_ + "/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u) << name;
    EXPECT_EQ(st.st_gid, 5678u) << name;
  }
  EXPECT_EQ(ReadFileBytes(target_ + "/programa"), "nuevo programa");
  EXPECT_EQ(ModeOf(target_ + "/programa"), 0755u);
  struct stat fresh;
  ASSERT_EQ(::lstat((target_ + "/nuevo.txt").c_str(), &fresh), 0);
  EXPECT_EQ(fresh.st_uid, ::geteuid());
}

}  // namespace
}  // namespace actualiza
