// How the real program ends when the system asks it to (SIGTERM, SIGHUP, SIGINT), and what it
// does when another installer holds the directory, in its window on a virtual X server.

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "e2e/installer_fixture.h"
#include "e2e/x_display.h"
#include "platform/file_system.h"
#include "support/create_file.h"
#include "update/procesa.h"

namespace actualiza {
namespace {

// The box that tells that another installer holds the directory.
constexpr char kLockBox[] = "^Instalaci.{1,2}n de Almac.{1,2}n$";

class EndingTest : public InstallerTest {};

// A signal in the middle of a run, while the prompt for the missing continuation volume waits:
// the file placed before the prompt stays, the partial copy of the file being read goes, the
// ledger is not rewritten, and the program ends with status 5.
TEST_F(EndingTest, SigtermMidRunLeavesNoTemporary) {
  WriteSettings();
  WriteFileBytes(target_ + "/programa.exe", "programa 1.0\n");
  WriteFileBytes(target_ + "/datos.bin", "datos 1.0\n");
  std::mt19937 random(20240602);
  std::string noise;
  for (int i = 0; i < 300000; ++i) noise.push_back(static_cast<char>(random()));
  MakeInstaller(
      {{"programa.exe", "programa 1.1\n", "020620240930"}, {"datos.bin", noise, "020620240930"}},
      {"--volume-size", std::to_string(std::filesystem::file_size(ACTUALIZA_BIN) + 100000)});
  ASSERT_TRUE(PathExists(installer_ + "1.bak")) << "the package fits in one volume";
  std::filesystem::remove(installer_ + "1.bak");

  std::unique_ptr<ChildProcess> run = Start(installer_);
  std::optional<std::string> window = display_->WaitForWindow(kSystemWindows, kWindowLimit, 2);
  ASSERT_TRUE(window.has_value()) << "the location window did not open";
  ASSERT_TRUE(display_->PressUntil(
      *window, "Return", [&] { return !display_->Windows(kMessageBox).empty() || !run->Running(); },
      kRunLimit))
      << "the prompt for the volume did not open";
  ASSERT_TRUE(run->Running());
  ASSERT_EQ(Listing(target_),
            (std::set<std::string>{"programa.exe", "datos.bin", "datos.bin.BAK"}));

  ASSERT_EQ(::kill(run->pid(), SIGTERM), 0);
  EXPECT_EQ(run->WaitExit(kExitLimit), std::optional<int>(5));

  EXPECT_EQ(Listing(target_), (std::set<std::string>{"programa.exe", "datos.bin"}));
  EXPECT_EQ(ReadFileBytes(target_ + "/programa.exe"), "programa 1.1\n");
  EXPECT_EQ(ReadFileBytes(target_ + "/datos.bin"), "datos 1.0\n");
}

// Before the run, on the welcome page, the program ends at once with status 5 and changes nothing.
TEST_F(EndingTest, SighupOrSigintOnTheWelcomePageChangesNothing) {
  WriteSettings();
  WriteFileBytes(target_ + "/programa.exe", "programa 1.0\n");
  MakeInstaller({{"programa.exe", "programa 1.1\n", "020620240930"}});
  for (int signal : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    std::unique_ptr<ChildProcess> run = Start(installer_);
    ASSERT_TRUE(display_->WaitForWindow(kSystemWindows, kWindowLimit, 2).has_value())
        << "the location window did not open";
    ASSERT_EQ(::kill(run->pid(), signal), 0);
    EXPECT_EQ(run->WaitExit(kExitLimit), std::optional<int>(5));
    EXPECT_EQ(Listing(target_), (std::set<std::string>{"programa.exe"}));
    EXPECT_EQ(ReadFileBytes(target_ + "/programa.exe"), "programa 1.0\n");
  }
}

// Another installer holds the directory: its box shows over the welcome page and changes nothing;
// once it is answered and the other installer has gone, Enter starts the run.
TEST_F(EndingTest, EnterStartsTheRunOnceTheOtherInstallerIsGone) {
  WriteSettings();
  WriteFileBytes(target_ + "/programa.exe", "programa 1.0\n");
  MakeInstaller({{"programa.exe", "programa 1.1\n", "020620240930"}});
  Result<std::unique_ptr<DirectoryLock>> other =
      LockFolderAt(SystemFileSystem(), target_, kRunLockFileName);
  ASSERT_TRUE(other.ok() && *other != nullptr);

  std::unique_ptr<ChildProcess> run = Start(installer_);
  std::optional<std::string> window = display_->WaitForWindow(kSystemWindows, kWindowLimit, 2);
  ASSERT_TRUE(window.has_value()) << "the location window did not open";
  std::optional<std::string> box;
  ASSERT_TRUE(display_->PressUntil(
      *window, "Return",
      [&] {
        box = display_->WaitForWindow(kLockBox, milliseconds(500));
        return box.has_value();
      },
      kWindowLimit))
      << "the box about the other installer did not open";
  ASSERT_TRUE(display_->PressUntil(
      *box, "Return", [&] { return display_->Windows(kLockBox).empty(); }, kWindowLimit));
  EXPECT_EQ(Listing(target_), (std::set<std::string>{"programa.exe"}));
  other->reset();

  ASSERT_TRUE(display_->PressUntil(
      *window, "Return", [&] { return PathExists(ledger_) || !run->Running(); }, kRunLimit))
      << "Enter did not start the run";
  display_->PressUntil(
      *window, "Escape", [&] { return !run->Running(); }, kExitLimit);
  EXPECT_EQ(run->WaitExit(kExitLimit), std::optional<int>(0));
  EXPECT_EQ(ReadFileBytes(target_ + "/programa.exe"), "programa 1.1\n");
}

}  // namespace
}  // namespace actualiza
