#include "startup/previous_version.h"

#include <string_view>

#include "core/prompts.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace actualiza {
namespace {

constexpr char kSettingsSection[] = "Generales";

// The failure handling of both steps: the description alone, then the caller goes on.
void ShowFailure(DialogServices& dialogs, const Error& error) {
  dialogs.ShowMessageBox(error.description, Icon::kError, Buttons::kOk, std::nullopt);
}

}  // namespace

void ReadPreviousSettings(UpdateState& state, SettingsStore& settings, DialogServices& dialogs) {
  const std::string previous = TrimSpaces(state.PreviousSettingsName);
  if (previous.empty()) return;

  Result<std::string> directory =
      settings.ReadSetting(state.PreviousSettingsName, kSettingsSection, "Directorio");
  if (!directory.ok()) return ShowFailure(dialogs, directory.error());
  // The directory decides: a program recorded without a directory is not taken.
  std::string target = TrimSpaces(*directory);
  if (target.empty()) return;

  Result<std::string> program =
      settings.ReadSetting(state.PreviousSettingsName, kSettingsSection, "Programa");
  if (!program.ok()) return ShowFailure(dialogs, program.error());
  state.ProgramFile = std::move(*program);

  // Exactly one trailing separator goes, as for the system's own directory.
  if (!target.empty() && target.back() == kPathSeparator) target.pop_back();
  state.TargetDir = std::move(target);
}

void AskUpgradePrevious(UpdateState& state, StartupWindows& windows, DialogServices& dialogs) {
  if (state.PreviousVersionAccepted) return;
  if (windows.Doit(state.SystemName) != 0) {
    state.PreviousVersionAccepted = true;
    return;
  }
  ShowInterruptedNotice(dialogs, state.SystemName);
  dialogs.EndProgram(ExitStatus::kUserLeft);
}

}  // namespace actualiza
