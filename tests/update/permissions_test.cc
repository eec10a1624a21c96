// A replaced file keeps the permissions of the version it replaces.
#include <sys/stat.h>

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
  Make({F("programa", "nuevo programa"), F("datos.txt", "nuevos datos"), F("nuevo.txt", "n")});
  WriteFileBytes(target_ + "/programa", "viejo");
  WriteFileBytes(target_ + "/datos.txt", "viejos");
  ASSERT_EQ(::chmod((target_ + "/programa").c_str(), 04750), 0);
  ASSERT_EQ(::chmod((target_ + "/datos.txt").c_str(), 0444), 0);

  ASSERT_EQ(Run().result, RunResult::kFinished);

  EXPECT_EQ(ReadFileBytes(target_ + "/programa"), "nuevo programa");
  // Execute bits stay; the set-user bit never passes to a file from a package.
  EXPECT_EQ(ModeOf(target_ + "/programa"), 0750u);
  // A read-only file becomes writable, so that the next update can replace it.
  EXPECT_EQ(ModeOf(target_ + "/datos.txt"), 0644u);
  EXPECT_EQ(ModeOf(target_ + "/nuevo.txt") & 0111, 0u);
}

}  // namespace
}  // namespace actualiza
