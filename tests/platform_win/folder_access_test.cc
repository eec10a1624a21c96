// The Windows side of a folder that needs an administrator: the check leaves the folder as it
// was, and the restart through the shell's "runas" reaches the program with the folder whole.
#include "platform/folder_access.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/command_line.h"
#include "platform/file_system.h"
#include "platform/program_path.h"
#include "support/temp_dir.h"

namespace actualiza {
namespace {

constexpr char kReceived[] = "recibido.txt";

TEST(WinFolderAccessTest, WritableFolderIsFoundSoAndLeftAsItWas) {
  TempDir dir;
  Result<FolderWrite> may = SystemFolderAccess().WriteAccessTo(dir.path());
  ASSERT_TRUE(may.ok()) << may.error().description;
  EXPECT_EQ(*may, FolderWrite::kAllowed);
  auto names = SystemFileSystem().ListNames(dir.path());
  ASSERT_TRUE(names.ok());
  EXPECT_TRUE(names->empty());
  EXPECT_FALSE(SystemFolderAccess().WriteAccessTo(dir / "falta").ok());
}

// Run only as the program restarted by the test below: it writes the folder it was given, after
// the restart's own argument, into that folder.
TEST(WinFolderAccessTest, DISABLED_RestartedProgram) {
  const std::vector<std::string> arguments = ProgramArguments(0, nullptr);
  auto at = std::find(arguments.begin(), arguments.end(), kRestartedForFolderArgument);
  ASSERT_NE(at, arguments.end());
  ASSERT_NE(at + 1, arguments.end());
  WriteFileBytes(JoinPath(*(at + 1), kReceived), *(at + 1));
}

// A folder with blanks, an accent and a final backslash, which a careless quoting would cut.
TEST(WinFolderAccessTest, RestartAsAdministratorPassesTheFolderWhole) {
  TempDir dir;
  const std::string folder = dir / "Archivos de programa\\Año 2024\\";
  std::filesystem::create_directories(std::filesystem::u8path(folder));
  const Status started = StartAsAdministrator(
      OwnExecutablePath(), {"--gtest_filter=WinFolderAccessTest.DISABLED_RestartedProgram",
                            "--gtest_also_run_disabled_tests", kRestartedForFolderArgument,
                            folder});
  ASSERT_TRUE(started.ok()) << started.error().description;
  const std::string received = JoinPath(folder, kReceived);
  // The restarted program writes it whole or not at all, as far as this test waits for.
  auto arrived = [&] {
    Result<PathKind> kind = SystemFileSystem().Probe(received);
    return kind.ok() && *kind == PathKind::kFile && !ReadFileBytes(received).empty();
  };
  for (int i = 0; i < 300 && !arrived(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(ReadFileBytes(received), folder);
}

}  // namespace
}  // namespace actualiza
