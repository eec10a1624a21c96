// The typical update, continuation volumes, the previous version, leaving, refused packages and
// folders, through the real installer program in its window (see installer_fixture.h).

#include <gtest/gtest.h>
#include <locale.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/date_time.h"
#include "e2e/installer_fixture.h"
#include "e2e/x_display.h"
#include "fixture.h"
#include "support/temp_dir.h"

namespace actualiza {
namespace {

TEST_F(InstallerTest, UpdatesChangedAndNewFilesAndKeepsTheLedger) {
  WriteSettings();
  WriteFileBytes(target_ + "/programa.exe", "programa 1.0\n");
  WriteFileBytes(target_ + "/datos.dll", "datos 1.0\n");
  std::filesystem::permissions(target_ + "/datos.dll", std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::group_read);
  WriteFileBytes(target_ + "/leeme.txt", "sin cambios\n");
  WriteFileBytes(target_ + "/clientes.csv", "datos del usuario\n");
  const std::string old_ledger =
      "sello de la 1.0\r\n"
      "[programa.exe],15/03/2024 10:00\r\n"
      "[DATOS.DLL],15/03/2024 10:00\r\n"
      "[leeme.txt],15/03/2024 10:00\r\n"
      "[viejo.hlp],01/01/2020 08:00\r\n";
  WriteFileBytes(ledger_, old_ledger);
  const ino_t unchanged_inode = Inode(target_ + "/leeme.txt");

  // Binary content survives the round trip untouched.
  std::string binary;
  for (int i = 0; i < 70000; ++i) binary.push_back(static_cast<char>((i * 7919) >> 3));
  const std::string installer = MakeInstaller({
      {"programa.exe", "programa 1.1\r\ncon otra l\xEDnea\n", "020620240930"},
      {"datos.dll", binary, "020620240930"},
      {"leeme.txt", "sin cambios\n", "150320241000"},
      {"gu\xC3\xAD"
       "a.txt",
       "nueva gu\xC3\xAD"
       "a\n",
       "020620240930"},
  });

  std::unique_ptr<ChildProcess> run = Start(installer);
  std::optional<std::string> window = display_->WaitForWindow(kSystemWindows, kWindowLimit, 2);
  ASSERT_TRUE(window.has_value()) << "the location window did not open";
  // Enter presses "&Continuar", the default button; the run rewrites the ledger as its last step.
  // Enter does nothing during the run and after it.
  ASSERT_TRUE(display_->PressUntil(
      *window, "Return", [&] { return ReadFileBytes(ledger_) != old_ledger || !run->Running(); },
      kRunLimit));
  // Esc presses "Finalizar".
  display_->PressUntil(
      *window, "Escape", [&] { return !run->Running(); }, kExitLimit);
  EXPECT_EQ(run->WaitExit(kExitLimit), std::optional<int>(0));

  EXPECT_EQ(ReadFileBytes(target_ + "/programa.exe"), "programa 1.1\r\ncon otra l\xEDnea\n");
  EXPECT_EQ(ReadFileBytes(target_ + "/datos.dll"), binary);
  EXPECT_EQ(ReadFileBytes(target_ + "/gu\xC3\xAD"
                                    "a.txt"),
            "nueva gu\xC3\xAD"
            "a\n");
  EXPECT_EQ(ReadFileBytes(target_ + "/leeme.txt"), "sin cambios\n");
  EXPECT_EQ(Inode(target_ + "/leeme.txt"), unchanged_inode) << "an up-to-date file was replaced";
  EXPECT_EQ(ReadFileBytes(target_ + "/clientes.csv"), "datos del usuario\n");
  // No temporary copy is left behind.
  EXPECT_EQ(Listing(target_), (std::set<std::string>{"clientes.csv", "datos.dll",
                                                     "gu\xC3\xAD"
                                                     "a.txt",
                                                     "leeme.txt", "programa.exe", kLedgerName}));
  // Line 1 is kept, the package's entries follow in header order with the package's spelling of
  // the names, the name with an accent in code page 1252, and the line of a file that no
  // package carries is kept at the end.
  EXPECT_EQ(ReadFileBytes(ledger_),
            "sello de la 1.0\r\n"
            "[programa.exe],02/06/2024 09:30\r\n"
            "[datos.dll],02/06/2024 09:30\r\n"
            "[leeme.txt],15/03/2024 10:00\r\n"
            "[gu\xED"
            "a.txt],02/06/2024 09:30\r\n"
            "[viejo.hlp],01/01/2020 08:00\r\n");
}

TEST_F(InstallerTest, ReadsContinuationVolumesBesideTheProgram) {
  WriteSettings();
  WriteFileBytes(target_ + "/programa.exe", "programa 1.0\n");
  // Data that does not compress, so that it spills over into a continuation volume.
  std::mt19937 random(20240602);
  std::string noise;
  for (int i = 0; i < 300000; ++i) noise.push_back(static_cast<char>(random()));
  const std::string volume_size =
      std::to_string(std::filesystem::file_size(ACTUALIZA_BIN) + 100000);
  const std::string installer = MakeInstaller(
      {{"programa.exe", "programa 1.1\n", "020620240930"}, {"datos.bin", noise, "020620240930"}},
      {"--volume-size", volume_size});
  ASSERT_TRUE(PathExists(installer_ + "1.bak")) << "the package fits in one volume";

  std::unique_ptr<ChildProcess> run = Start(installer);
  std::optional<std::string> window = display_->WaitForWindow(kSystemWindows, kWindowLimit, 2);
  ASSERT_TRUE(window.has_value()) << "the location window did not open";
  ASSERT_TRUE(display_->PressUntil(
      *window, "Return", [&] { return PathExists(ledger_) || !run->Running(); }, kRunLimit));
  display_->PressUntil(
      *window, "Escape", [&] { return !run->Running(); }, kExitLimit);
  EXPECT_EQ(run->WaitExit(kExitLimit), std::optional<int>(0));

  EXPECT_EQ(ReadFileBytes(target_ + "/programa.exe"), "programa 1.1\n");
  EXPECT_EQ(ReadFileBytes(target_ + "/datos.bin"), noise);
  EXPECT_EQ(ReadFileBytes(ledger_),
            "\r\n"
            "[programa.exe],02/06/2024 09:30\r\n"
            "[datos.bin],02/06/2024 09:30\r\n");
}

// Another package's continuation volume of the same stamp, put beside the installer, is not the
// one volume 0 vouches for: the installer refuses it before anything changes.
TEST_F(InstallerTest, RefusesAContinuationVolumeOfAnotherPackage) {
  WriteSettings();
  WriteFileBytes(target_ + "/programa.exe", "programa 1.0\n");
  std::mt19937 random(20240602);
  std::string noise;
  for (int i = 0; i < 300000; ++i) noise.push_back(static_cast<char>(random()));
  const std::vector<std::string> options = {
      "--volume-size", std::to_string(std::filesystem::file_size(ACTUALIZA_BIN) + 100000)};
  MakeInstaller({{"programa.exe", "programa 1.1\n", "020620240930"},
                 {"datos.bin", noise, "020620240930"},
                 {"extra.dll", "biblioteca de otra persona", "020620240930"}},
                options);
  ASSERT_TRUE(PathExists(installer_ + "1.bak")) << "the package fits in one volume";
  const std::string other_volume = ReadFileBytes(installer_ + "1.bak");
  MakeInstaller({{"programa.exe", "programa 1.1\n", "020620240930"},
                 {"datos.bin", noise, "020620240930"},
                 {"extra.dll", "biblioteca del publicadora", "020620240930"}},
                options);
  WriteFileBytes(installer_ + "1.bak", other_volume);

  ExpectRefusedBeforeAnyChange();
}

TEST_F(InstallerTest, UpdatesThePreviousVersionAfterTheQuestion) {
  // Only the previous version's settings name the installation.
  WriteFileBytes(config_ + "/AlmacenViejo.ini",
                 "[Generales]\nDirectorio=" + target_ + "/\nPrograma=programa.exe\n");
  WriteFileBytes(target_ + "/programa.exe", "programa 1.0\n");
  const std::string installer = MakeInstaller({{"programa.exe", "programa 2.0\n", "020620240930"}},
                                              {"--previous", "AlmacenViejo"});

  std::unique_ptr<ChildProcess> run = Start(installer);
  // The question's title is the system's name alone; "Si" has the focus, so Enter answers yes.
  std::optional<std::string> question = display_->WaitForWindow("^Almac.{1,2}n$", kWindowLimit);
  ASSERT_TRUE(question.has_value()) << "the previous-version question did not open";
  ASSERT_TRUE(display_->PressUntil(
      *question, "Return", [&] { return display_->Windows(kSystemWindows).size() >= 2; },
      kWindowLimit));
  std::optional<std::string> window = display_->WaitForWindow(kSystemWindows, kWindowLimit, 2);
  ASSERT_TRUE(window.has_value()) << "the location window did not open";
  ASSERT_TRUE(display_->PressUntil(
      *window, "Return", [&] { return PathExists(ledger_) || !run->Running(); }, kRunLimit));
  display_->PressUntil(
      *window, "Escape", [&] { return !run->Running(); }, kExitLimit);
  EXPECT_EQ(run->WaitExit(kExitLimit), std::optional<int>(0));

  EXPECT_EQ(ReadFileBytes(target_ + "/programa.exe"), "programa 2.0\n");
  EXPECT_EQ(ReadFileBytes(ledger_), "\r\n[programa.exe],02/06/2024 09:30\r\n");
}

TEST_F(InstallerTest, LeavingBeforeTheRunChangesNothing) {
  WriteSettings();
  WriteFileBytes(target_ + "/programa.exe", "programa 1.0\n");
  const std::string installer = MakeInstaller({{"programa.exe", "programa 1.1\n", "020620240930"}});

  std::unique_ptr<ChildProcess> run = Start(installer);
  std::optional<std::string> window = display_->WaitForWindow(kSystemWindows, kWindowLimit, 2);
  ASSERT_TRUE(window.has_value()) << "the location window did not open";
  // Esc presses "&Salir", which asks whether to leave, in a box titled like the windows.
  const std::vector<std::string> windows = display_->Windows(kSystemWindows);
  std::optional<std::string> question;
  ASSERT_TRUE(display_->PressUntil(
      *window, "Escape",
      [&] {
        question = display_->WaitForNewWindow(kSystemWindows, windows, milliseconds(0));
        return question.has_value();
      },
      kWindowLimit))
      << "the question to leave did not open";
  // "No" is the default; Shift+Tab moves to "Sí".
  ASSERT_TRUE(display_->PressKey(*question, "shift+Tab"));
  ASSERT_TRUE(display_->PressKey(*question, "Return"));
  // Then the notice that nothing was updated.
  std::vector<std::string> known = windows;
  known.push_back(*question);
  std::optional<std::string> notice =
      display_->WaitForNewWindow(kSystemWindows, known, kWindowLimit);
  ASSERT_TRUE(notice.has_value()) << "the notice did not open";
  display_->PressUntil(
      *notice, "Return", [&] { return !run->Running(); }, kExitLimit);
  EXPECT_EQ(run->WaitExit(kExitLimit), std::optional<int>(2));

  EXPECT_EQ(ReadFileBytes(target_ + "/programa.exe"), "programa 1.0\n");
  EXPECT_EQ(Listing(target_), (std::set<std::string>{"programa.exe"}));
}

// A package the installer refuses: a message box, answered with Enter, then exit status 3,
// without the backdrop ever shown and without a file of the installation touched.
struct BadPackageCase {
  std::string name;
  // Turns the sound installer into the one to run.
  void (*damage)(std::string& bytes);
};

void PrintTo(const BadPackageCase& c, std::ostream* out) { *out << c.name; }

class BadPackageTest : public InstallerTest,
                       public ::testing::WithParamInterface<BadPackageCase> {};

TEST_P(BadPackageTest, EndsWithStatus3AfterTheMessage) {
  WriteSettings();
  WriteFileBytes(target_ + "/programa.exe", "programa 1.0\n");
  std::string bytes =
      ReadFileBytes(MakeInstaller({{"programa.exe", "programa 1.1\n", "020620240930"}}));
  GetParam().damage(bytes);
  WriteFileBytes(installer_, bytes);
  std::filesystem::permissions(installer_, std::filesystem::perms::owner_all);

  ExpectRefusedBeforeAnyChange();
}

INSTANTIATE_TEST_SUITE_P(
    Packages, BadPackageTest,
    ::testing::Values(
        // The program alone, as built: no package behind it.
        BadPackageCase{"NoPackage",
                       [](std::string& bytes) { bytes = ReadFileBytes(ACTUALIZA_BIN); }},
        // A name that leaves the installation ("..\\grama.exe" in the entry and the record,
        // as long as "programa.exe"): refused by the structure walk before anything changes.
        BadPackageCase{"NameLeavesTheInstallation",
                       [](std::string& bytes) {
                         for (int i = 0; i < 2; ++i) {
                           const size_t at = bytes.rfind("programa.exe");
                           ASSERT_NE(at, std::string::npos);
                           bytes.replace(at, 12, "..\\grama.exe");
                         }
                       }},
        // A download cut short loses the trailer.
        BadPackageCase{"CutShort", [](std::string& bytes) { bytes.resize(bytes.size() - 100); }},
        // The header's stamp no longer matches the trailer's.
        BadPackageCase{"HeaderStampChanged",
                       [](std::string& bytes) {
                         int32_t header_position = 0;
                         std::memcpy(&header_position, bytes.data() + bytes.size() - 37, 4);
                         bytes[static_cast<size_t>(header_position) - 1] ^= 0x55;
                       }}),
    [](const ::testing::TestParamInfo<BadPackageCase>& p) { return p.param.name; });

// Files in folders, through the real program in its window: a file replaced in a folder that
// stands, files in folders the run makes, and the ledger naming each path as the package does.
// The package is made by the packaging tool's writer.
TEST_F(InstallerTest, InstallsFilesInFolders) {
  WriteSettings();
  WriteFileBytes(target_ + "/programa.exe", "programa 1.0\n");
  std::filesystem::create_directories(target_ + "/lib");
  WriteFileBytes(target_ + "/lib/motor.dll", "motor 1.0\n");
  WriteFileBytes(ledger_, "sello\r\n[lib\\motor.dll],15/03/2024 10:00\r\n");
  FixtureOptions options;
  options.base_name = "carpetas";
  options.program_image = ReadFileBytes(ACTUALIZA_BIN);
  options.system_name = kSystemName;
  const DateTime date = MakeDateTime(2024, 6, 2, 9, 30).value();
  FixtureFile motor{"lib\\motor.dll", "motor 1.1\n", date};
  FixtureFile textos{"locales\\es\\textos.qm", "textos\n", date};
  std::filesystem::create_directory(work_ / "paquete");
  Result<Fixture> made = MakeFixture(work_ / "paquete", {motor, textos}, options);
  ASSERT_TRUE(made.ok()) << made.error().description;
  std::filesystem::permissions(made->program_path, std::filesystem::perms::owner_all);

  RunToTheEnd(made->program_path);

  EXPECT_EQ(ReadFileBytes(target_ + "/lib/motor.dll"), "motor 1.1\n");
  EXPECT_EQ(ReadFileBytes(target_ + "/locales/es/textos.qm"), "textos\n");
  EXPECT_EQ(Listing(target_ + "/lib"), (std::set<std::string>{"motor.dll"}));
  EXPECT_EQ(ReadFileBytes(ledger_),
            "sello\r\n[lib\\motor.dll],02/06/2024 09:30\r\n"
            "[locales\\es\\textos.qm],02/06/2024 09:30\r\n");
}

// The same from the publisher's side: a tree packed with `empaqueta make --from`, its paths shown
// by `empaqueta list` as the installer will name them, installed by the real program.
TEST_F(InstallerTest, InstallsATreePackedFromAFolder) {
  WriteSettings();
  WriteFileBytes(target_ + "/programa.exe", "programa 1.0\n");
  std::filesystem::create_directories(target_ + "/lib");
  WriteFileBytes(target_ + "/lib/motor.dll", "motor 1.0\n");
  WriteFileBytes(ledger_, "sello\r\n[lib\\motor.dll],15/03/2024 10:00\r\n");
  const std::map<std::string, std::string> tree = {{"lib/motor.dll", "motor 1.1\n"},
                                                   {"locales/es/textos.qm", "textos\n"},
                                                   {"Año 2024/índice.txt", "índice\n"}};
  // Each file enters with its modification time, read in the packer's local time (UTC here).
  const timespec when[2] = {{1717320600, 0}, {1717320600, 0}};  // 02/06/2024 09:30 UTC
  for (const auto& [name, content] : tree) {
    std::filesystem::create_directories(std::filesystem::path(source_ + "/" + name).parent_path());
    WriteFileBytes(source_ + "/" + name, content);
    ASSERT_EQ(::utimensat(AT_FDCWD, (source_ + "/" + name).c_str(), when, 0), 0);
  }
  const std::map<std::string, std::string> utc = {{"TZ", "UTC"}};
  ASSERT_TRUE(Capture({EMPAQUETA_BIN, "make", "--program", ACTUALIZA_BIN, "--output", installer_,
                       "--system", kSystemName, "--directory", "/opt/almacen", "--stamp",
                       "02/06/2024 09:30", "--from", source_},
                      utc)
                  .has_value())
      << "empaqueta make failed";
  std::optional<std::string> listed = Capture({EMPAQUETA_BIN, "list", installer_}, utc);
  ASSERT_TRUE(listed.has_value());
  for (const char* path : {"lib\\motor.dll", "locales\\es\\textos.qm", "Año 2024\\índice.txt"}) {
    EXPECT_NE(listed->find(path), std::string::npos) << path << " is not in\n" << *listed;
  }

  RunToTheEnd(installer_);

  for (const auto& [name, content] : tree) {
    EXPECT_EQ(ReadFileBytes(target_ + "/" + name), content) << name;
  }
  const std::string ledger = ReadFileBytes(ledger_);
  for (const char* line : {"[lib\\motor.dll],02/06/2024 09:30\r\n",
                           "[locales\\es\\textos.qm],02/06/2024 09:30\r\n",
                           "[A\xF1o 2024\\\xEDndice.txt],02/06/2024 09:30\r\n"}) {
    EXPECT_NE(ledger.find(line), std::string::npos) << line << " is not in\n" << ledger;
  }
}

// The program alone, as a copy installed on the path is: no package behind it.
TEST(ProgramAloneTest, AnswersHelpAndVersion) {
  std::optional<std::string> version = Capture({ACTUALIZA_BIN, "--version"}, {});
  ASSERT_TRUE(version.has_value());
  EXPECT_TRUE(version->starts_with("actualiza 1.")) << *version;
  std::optional<std::string> help = Capture({ACTUALIZA_BIN, "--help"}, {});
  ASSERT_TRUE(help.has_value());
  EXPECT_NE(help->find("Uso: actualiza"), std::string::npos) << *help;
}

// Without a display the program says so in Spanish, in that one line alone, and ends with status
// 4, also when it carries a package, which ignores its command line.
TEST(ProgramAloneTest, WithoutADisplayEndsWithStatus4) {
  TempDir work;
  const std::string err = work / "err";
  const std::string shell = std::string("exec '") + ACTUALIZA_BIN + "' --version 2>'" + err + "'";
  ChildProcess run({"/bin/sh", "-c", shell},
                   {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
  EXPECT_EQ(run.WaitExit(milliseconds(20000)), std::optional<int>(0));

  FixtureOptions options;
  options.program_image = ReadFileBytes(ACTUALIZA_BIN);
  std::filesystem::create_directory(work / "paquete");
  Result<Fixture> made = MakeFixture(work / "paquete", {FixtureFile{"a.txt", "a"}}, options);
  ASSERT_TRUE(made.ok()) << made.error().description;
  std::filesystem::permissions(made->program_path, std::filesystem::perms::owner_all);
  const std::string packaged =
      std::string("exec '") + made->program_path + "' --version 2>'" + err + "'";
  ChildProcess packaged_run({"/bin/sh", "-c", packaged},
                            {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
  EXPECT_EQ(packaged_run.WaitExit(milliseconds(20000)), std::optional<int>(4));
  EXPECT_EQ(ReadFileBytes(err),
            "actualiza: no hay una pantalla disponible; el instalador necesita una sesión gráfica "
            "(DISPLAY o WAYLAND_DISPLAY).\n");
}

}  // namespace
}  // namespace actualiza
