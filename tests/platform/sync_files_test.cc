#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/folder.h"
#include "support/temp_dir.h"

namespace actualiza {
namespace {

TEST(SyncFilesTest, WrittenFilesAndTheirDirectory) {
  TempDir dir;
  WriteFileBytes(dir / "uno.txt", "1");
  WriteFileBytes(dir / "dos.txt", "2");
  Result<std::unique_ptr<Folder>> folder = SystemFileSystem().OpenFolder(dir.path());
  ASSERT_TRUE(folder.ok());
  EXPECT_TRUE((*folder)->SyncFiles({"uno.txt", "dos.txt"}, {}).ok());
  EXPECT_TRUE((*folder)->SyncFiles({}, {}).ok());
}

TEST(SyncFilesTest, MissingDirectoryIsAnAccessError) {
  TempDir dir;
  Result<std::unique_ptr<Folder>> folder = SystemFileSystem().OpenFolder(dir / "no_existe");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().kind, ErrorKind::kAccess);
}

}  // namespace
}  // namespace actualiza
