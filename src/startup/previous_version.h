#ifndef ACTUALIZA_STARTUP_PREVIOUS_VERSION_H_
#define ACTUALIZA_STARTUP_PREVIOUS_VERSION_H_

#include "core/dialog_services.h"
#include "core/update_state.h"
#include "platform/settings.h"
#include "startup/startup_windows.h"

namespace actualiza {

// Takes TargetDir and ProgramFile from the previous version's settings when they record a
// directory. Shows a failure's description and returns.
void ReadPreviousSettings(UpdateState& state, SettingsStore& settings, DialogServices& dialogs);

// Asks whether to update from the previous version; returns when the user agrees, which
// PreviousVersionAccepted records, otherwise shows the interruption notice and ends the program.
// An answer already recorded (by the process that restarted this one) is not asked again.
void AskUpgradePrevious(UpdateState& state, StartupWindows& windows, DialogServices& dialogs);

}  // namespace actualiza

#endif  // ACTUALIZA_STARTUP_PREVIOUS_VERSION_H_
