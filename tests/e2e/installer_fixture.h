#ifndef ACTUALIZA_TESTS_E2E_INSTALLER_FIXTURE_H_
#define ACTUALIZA_TESTS_E2E_INSTALLER_FIXTURE_H_

// The real installer program, with a package made by the real packaging tool, run in a window of
// a virtual X server and driven with the keyboard against a temporary installation and temporary
// settings. Needs Xvfb and xdotool; without them the tests are skipped.

#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "e2e/x_display.h"
#include "fixture.h"
#include "support/temp_dir.h"

namespace actualiza {

inline constexpr char kLedgerName[] = "Versi\xC3\xB3n.Dat";
// "Almacén" in UTF-8: the system's name, and the name of its settings file.
inline constexpr char kSystemName[] = "Almac\xC3\xA9n";
// The windows' titles, matched whatever the X tools take "ó" and "é" to be (one or two chars).
inline constexpr char kSystemWindows[] = "^Actualizaci.{1,2}n de Almac.{1,2}n$";
// Boxes without a title of their own show the program's.
inline constexpr char kMessageBox[] = "^Actualizaci.{1,2}n$";

inline const milliseconds kWindowLimit(30000);
inline const milliseconds kRunLimit(60000);
inline const milliseconds kExitLimit(20000);

inline std::set<std::string> Listing(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

inline ino_t Inode(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class InstallerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) return;
    display_ = new VirtualDisplay();
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  void SetUp() override {
    if (display_ == nullptr) GTEST_SKIP() << "Xvfb and xdotool are needed";
    if (locale_t wanted = newlocale(LC_ALL_MASK, Locale().c_str(), static_cast<locale_t>(0))) {
      freelocale(wanted);
    } else {
      GTEST_SKIP() << "the locale " << Locale() << " is not installed";
    }
    ASSERT_TRUE(display_->ready()) << "the virtual X server did not start";
    std::filesystem::create_directory(target_);
    std::filesystem::create_directory(config_);
    std::filesystem::create_directory(source_);
    std::filesystem::create_directory(runtime_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
  }

  // Writes the settings the installed application keeps: its directory and its program's name.
  void WriteSettings() {
    WriteFileBytes(config_ + "/" + kSystemName + ".ini",
                   "[Generales]\nDirectorio=" + target_ + "\nPrograma=programa.exe\n");
  }

  // Makes the installer with the packaging tool from `files` (name, content, DDMMAAAAHHMM).
  std::string MakeInstaller(const std::vector<std::vector<std::string>>& files,
                            const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv{EMPAQUETA_BIN, "make",         "--program", ACTUALIZA_BIN,
                                  "--output",    installer_,     "--system",  kSystemName,
                                  "--directory", "/opt/almacen", "--stamp",   "02/06/2024 09:30"};
    argv.insert(argv.end(), options.begin(), options.end());
    for (const auto& file : files) {
      WriteFileBytes(source_ + "/" + file[0], file[1]);
      argv.push_back(source_ + "/" + file[0] + "=" + file[2]);
    }
    EXPECT_TRUE(Capture(argv, {}).has_value()) << "empaqueta make failed";
    return installer_;
  }

  // The locale the installer runs under: C.UTF-8, or the one ACTUALIZA_E2E_LOCALE names (the
  // tests run once more under es_ES.UTF-8, whose decimal separator is a comma).
  static std::string Locale() {
    const char* chosen = std::getenv("ACTUALIZA_E2E_LOCALE");
    return chosen != nullptr && *chosen != '\0' ? chosen : "C.UTF-8";
  }

  // Starts `program` on the virtual display with the temporary settings, once that display takes
  // connections: one that stopped answering since the suite began is replaced by a new server, so
  // that the program never meets a display that is not there.
  std::unique_ptr<ChildProcess> Start(const std::string& program) {
    if (!display_->Answers(milliseconds(5000))) {
      delete display_;
      display_ = new VirtualDisplay();
    }
    EXPECT_TRUE(display_->Answers(milliseconds(5000))) << "the virtual X server does not answer";
    auto child = std::make_unique<ChildProcess>(std::vector<std::string>{program},
                                                std::map<std::string, std::string>{
                                                    {"DISPLAY", display_->name()},
                                                    {"QT_QPA_PLATFORM", "xcb"},
                                                    {"XDG_CONFIG_HOME", config_},
                                                    {"HOME", work_.path()},
                                                    {"XDG_RUNTIME_DIR", runtime_},
                                                    {"LC_ALL", Locale()},
                                                });
    EXPECT_TRUE(child->started());
    return child;
  }

  // Runs `program` through its update with Enter on the location window, until the ledger holds
  // the package's date (09:30), then leaves the last page with Escape: the run must end with 0.
  void RunToTheEnd(const std::string& program) {
    std::unique_ptr<ChildProcess> run = Start(program);
    std::optional<std::string> window = display_->WaitForWindow(kSystemWindows, kWindowLimit, 2);
    ASSERT_TRUE(window.has_value()) << "the location window did not open";
    ASSERT_TRUE(display_->PressUntil(
        *window, "Return",
        [&] {
          return ReadFileBytes(ledger_).find("09:30") != std::string::npos || !run->Running();
        },
        kRunLimit));
    display_->PressUntil(
        *window, "Escape", [&] { return !run->Running(); }, kExitLimit);
    EXPECT_EQ(run->WaitExit(kExitLimit), std::optional<int>(0));
  }

  // Runs the installer, which must refuse its package: its message box comes before the backdrop,
  // it ends with status 3 once the box is answered, and the installation holds only the program
  // of version 1.0 that the test put there.
  void ExpectRefusedBeforeAnyChange() {
    std::unique_ptr<ChildProcess> run = Start(installer_);
    std::optional<std::string> box = display_->WaitForWindow(kMessageBox, kWindowLimit);
    ASSERT_TRUE(box.has_value()) << "no message box";
    EXPECT_TRUE(display_->Windows(kSystemWindows).empty()) << "the backdrop is shown";
    display_->PressUntil(
        *box, "Return", [&] { return !run->Running(); }, kExitLimit);
    EXPECT_EQ(run->WaitExit(kExitLimit), std::optional<int>(3));
    EXPECT_EQ(ReadFileBytes(target_ + "/programa.exe"), "programa 1.0\n");
    EXPECT_EQ(Listing(target_), (std::set<std::string>{"programa.exe"}));
  }

  static inline VirtualDisplay* display_ = nullptr;
  TempDir work_;
  const std::string target_ = work_ / "instalacion";
  const std::string config_ = work_ / "config";
  const std::string source_ = work_ / "nueva";
  const std::string runtime_ = work_ / "run";
  const std::string installer_ = work_ / "actualiza-almacen";
  const std::string ledger_ = target_ + "/" + kLedgerName;
};

}  // namespace actualiza

#endif  // ACTUALIZA_TESTS_E2E_INSTALLER_FIXTURE_H_
