#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace actualiza {
namespace {

TEST(SyncFilesTest, WrittenFilesAndTheirDirectory) {
  TempDir dir;
  WriteFileBytes(dir / "uno.txt", "1");
  WriteFileBytes(dir / "dos.txt", "2");
  EXPECT_TRUE(SystemFileSystem().SyncFiles(dir.path(), {dir / "uno.txt", dir / "dos.txt"}, {}).ok());
  EXPECT_TRUE(SystemFileSystem().SyncFiles(dir.path(), {}, {}).ok());
}

TEST(SyncFilesTest, MissingDirectoryIsAnAccessError) {
  TempDir dir;
  Status synced = SystemFileSystem().SyncFiles(dir / "no_existe", {dir / "no_existe/a.txt"}, {});
  ASSERT_FALSE(synced.ok());
  EXPECT_EQ(synced.error().kind, ErrorKind::kAccess);
}

}  // namespace
}  // namespace actualiza
