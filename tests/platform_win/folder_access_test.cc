// The Windows side of a folder that needs an administrator: the check leaves the folder as it
// was, and the restart through the shell's "runas" reaches the program with the folder whole and
// the previous-version answer.
#include "platform/folder_access.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/command_line.h"
#include "platform/file_system.h"
#include "platform/folder.h"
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
  auto folder = SystemFileSystem().OpenFolder(dir.path());
  ASSERT_TRUE(folder.ok()) << folder.error().description;
  auto names = (*folder)->ListNames();
  ASSERT_TRUE(names.ok());
  EXPECT_TRUE(names->empty());
  EXPECT_FALSE(SystemFolderAccess().WriteAccessTo(dir / "falta").ok());
}

// Run only as the program restarted by the test below: it reads the request from the restart's
// own arguments on, as the installer does, and writes the folder it was told, then "1" when the
// previous-version answer came with it, into that folder.
TEST(WinFolderAccessTest, DISABLED_RestartedProgram) {
  const std::vector<std::string> arguments = ProgramArguments(0, nullptr);
  auto at = std::find(arguments.begin(), arguments.end(), kRestartedForFolderArgument);
  ASSERT_NE(at, arguments.end());
  const std::optional<RestartRequest> request =
      ParseRestartArguments(std::vector<std::string>(at, arguments.end()));
  ASSERT_TRUE(request.has_value());
  WriteFileBytes(JoinPath(request->folder, kReceived),
                 request->folder + (request->previous_version_accepted ? "1" : "0"));
}

// A folder with blanks, an accent and a final backslash, which a careless quoting would cut.
TEST(WinFolderAccessTest, RestartAsAdministratorPassesTheFolderWhole) {
  TempDir dir;
  const std::string folder = dir / "Archivos de programa\\Año 2024\\";
  std::filesystem::create_directories(std::filesystem::u8path(folder));
  std::vector<std::string> arguments = {
      "--gtest_filter=WinFolderAccessTest.DISABLED_RestartedProgram",
      "--gtest_also_run_disabled_tests"};
  for (const std::string& argument : RestartArguments({folder, true})) {
    arguments.push_back(argument);
  }
  const Status started = StartAsAdministrator(OwnExecutablePath(), arguments);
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
  EXPECT_EQ(ReadFileBytes(received), folder + "1");
}

}  // namespace
}  // namespace actualiza
