// A folder that this process may not write in: found before any change, and told once, with the
// way on that the system offers (going on as administrator) or the folder and the permission
// missing, the window staying open for another folder.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/folder_access.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "ui/fake_surface.h"
#include "ui/ubicacion.h"

namespace actualiza {
namespace {

// What the folder and the process look like, as the case says.
class FakeFolderAccess final : public FolderAccess {
 public:
  std::optional<FolderWrite> writable = FolderWrite::kAllowed;  // none: the check itself fails
  bool elevated = false;
  bool can_restart = false;
  std::optional<ErrorKind> restart_failure;
  std::vector<RestartRequest> restarted_for;

  Result<FolderWrite> WriteAccessTo(const std::string& directory) override {
    checked.push_back(directory);
    if (!writable) return Error{ErrorKind::kOther, "Error de E/S", 5};
    return *writable;
  }
  bool RunsAsAdministrator() override { return elevated; }
  bool CanRestartAsAdministrator() override { return can_restart; }
  Status RestartAsAdministrator(const RestartRequest& request) override {
    restarted_for.push_back(request);
    if (restart_failure) return Error{*restart_failure, "El sistema no pudo iniciarlo", 1};
    return OkStatus();
  }

  std::vector<std::string> checked;
};

enum class Outcome { kRuns, kStays, kRestarted };

struct PermissionCase {
  const char* name;
  std::optional<FolderWrite> writable;
  bool elevated;
  bool can_restart;  // the system offers the restart (Windows, not elevated)
  std::vector<Answer> answers;
  std::optional<ErrorKind> restart_failure;
  Outcome outcome;
  std::vector<std::string> boxes;  // texts, "D" standing for the folder
  // The person had agreed to update from the previous version before the window.
  bool previous_version_accepted = false;
};

const char kQuestion[] =
    "Este programa no tiene permiso para modificar archivos en la carpeta:\rD\rSolo un "
    "administrador puede hacerlo.\r\r¿Desea continuar como administrador?";
const char kNoPermission[] =
    "No se puede actualizar en la carpeta:\rD\rFalta el permiso de escritura en ella para este "
    "usuario.\rElija otra carpeta, o pida ese permiso a quien administra el equipo.";
const char kReadOnlyMedium[] =
    "No se puede actualizar en la carpeta:\rD\rLa unidad en la que está es de solo lectura: "
    "nadie puede modificar archivos en ella.\rElija otra carpeta, o quite la protección contra "
    "escritura de la unidad.";

// Short names for the table.
constexpr FolderWrite kYes = FolderWrite::kAllowed;
constexpr FolderWrite kNo = FolderWrite::kNotPermitted;
constexpr FolderWrite kReadOnly = FolderWrite::kReadOnlyMedium;

class FolderPermissionTest : public testing::TestWithParam<PermissionCase> {};

TEST_P(FolderPermissionTest, IsToldBeforeAnyChange) {
  const PermissionCase& c = GetParam();
  TempDir dir;
  WriteFileBytes(dir / "nomina.exe", "x");
  UpdateState state;
  state.SystemName = "Nómina";
  state.TargetDir = dir.path();
  state.ProgramFile = "nomina.exe";
  state.PreviousVersionAccepted = c.previous_version_accepted;
  ScriptedDialogs dialogs;
  for (Answer answer : c.answers) dialogs.Answer(answer);
  FakeSurface surface;
  FakeFolderAccess access;
  access.writable = c.writable;
  access.elevated = c.elevated;
  access.can_restart = c.can_restart;
  access.restart_failure = c.restart_failure;
  int runs = 0;
  Ubicacion window(
      state, dialogs, SystemFileSystem(), surface,
      [&](ProgressView&) -> Result<RunResult> {
        ++runs;
        return RunResult::kFinished;
      },
      [](DateTime) { return std::string("fecha"); }, access);
  ASSERT_TRUE(window.Load().ok());

  std::optional<ExitStatus> ended;
  try {
    window.Aceptar();
  } catch (const ProgramEnded& end) {
    ended = end.status;
  }

  std::vector<std::string> expected;
  for (std::string text : c.boxes) {
    if (const size_t d = text.find("\rD\r"); d != std::string::npos) {
      text.replace(d + 1, 1, dir.path());
    }
    expected.push_back(text);
  }
  std::vector<std::string> shown;
  for (const auto& box : dialogs.boxes()) shown.push_back(box.text);
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(access.checked, std::vector<std::string>{dir.path()});
  switch (c.outcome) {
    case Outcome::kRuns:
      EXPECT_EQ(runs, 1);
      EXPECT_FALSE(ended.has_value());
      break;
    case Outcome::kStays:
      // Nothing changed and the welcome page stays, for another folder.
      EXPECT_EQ(runs, 0);
      EXPECT_FALSE(ended.has_value());
      EXPECT_FALSE(window.UpdateStarted());
      EXPECT_TRUE(surface.fronts.empty());
      // Back to the folder, unless the check itself was cancelled, which leaves all as it was.
      if (c.writable.has_value()) {
        EXPECT_EQ(surface.focus, "Destino");
      }
      break;
    case Outcome::kRestarted:
      EXPECT_EQ(runs, 0);
      // The restarted program proposes the folder and knows what was answered before.
      EXPECT_EQ(access.restarted_for,
                (std::vector<RestartRequest>{{dir.path(), c.previous_version_accepted}}));
      EXPECT_EQ(ended, ExitStatus::kUserLeft);
      break;
  }
  if (c.outcome != Outcome::kRestarted && !c.restart_failure) {
    EXPECT_TRUE(access.restarted_for.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FolderPermissionTest,
    testing::Values(
        PermissionCase{"Writable", kYes, false, true, {}, std::nullopt, Outcome::kRuns, {}},
        PermissionCase{"WritableAsAdministrator", kYes, true, false, {}, std::nullopt,
                       Outcome::kRuns, {}},
        // Linux: a read-only folder, or one of another owner, is told with the permission.
        PermissionCase{"ReadOnlyFolder", kNo, false, false, {}, std::nullopt, Outcome::kStays,
                       {kNoPermission}},
        PermissionCase{"AnotherOwnerEvenAsAdministrator", kNo, true, false, {}, std::nullopt,
                       Outcome::kStays, {kNoPermission}},
        // Windows, not elevated: the person may go on as administrator.
        PermissionCase{"NotElevatedGoesOnAsAdministrator", kNo, false, true, {Answer::kYes},
                       std::nullopt, Outcome::kRestarted, {kQuestion}},
        PermissionCase{"AfterAgreeingToThePreviousVersion", kNo, false, true, {Answer::kYes},
                       std::nullopt, Outcome::kRestarted, {kQuestion}, true},
        PermissionCase{"NotElevatedGoesOnAsItIs", kNo, false, true, {Answer::kNo},
                       std::nullopt, Outcome::kRuns, {kQuestion}},
        PermissionCase{"RightsRefusedAtTheSystemsQuestion", kNo, false, true, {Answer::kYes},
                       ErrorKind::kAccess, Outcome::kStays, {kQuestion}},
        PermissionCase{"RestartFails", kNo, false, true, {Answer::kYes}, ErrorKind::kOther,
                       Outcome::kStays, {kQuestion, "El sistema no pudo iniciarlo"}},
        // A read-only medium, or a write-protected disk: nobody can write there, so no
        // administrator is offered, whatever the system could do.
        PermissionCase{"ReadOnlyMediumNotElevated", kReadOnly, false, true, {}, std::nullopt,
                       Outcome::kStays, {kReadOnlyMedium}},
        PermissionCase{"ReadOnlyMediumAsAdministrator", kReadOnly, true, false, {}, std::nullopt,
                       Outcome::kStays, {kReadOnlyMedium}},
        PermissionCase{"CheckFailsAndIsCancelled", std::nullopt, false, true, {Answer::kCancel},
                       std::nullopt, Outcome::kStays, {"Error de E/S"}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace actualiza
