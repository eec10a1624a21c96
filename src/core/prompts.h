#ifndef ACTUALIZA_CORE_PROMPTS_H_
#define ACTUALIZA_CORE_PROMPTS_H_

#include <string>

#include "core/dialog_services.h"

namespace actualiza {

// Asks whether to leave the update. Yes or No, No being the default. Once the run has replaced
// files (`files_replaced`), leaving no longer leaves the system as it was, and the question says
// so, and that running the installer again completes the update.
Answer ConfirmExit(DialogServices& dialogs, const std::string& system_name,
                   bool files_replaced = false);

// Tells that the update was interrupted: before it began, or, with `files_replaced`, after some
// files were already updated. Returns once acknowledged.
void ShowInterruptedNotice(DialogServices& dialogs, const std::string& system_name,
                           bool files_replaced = false);

}  // namespace actualiza

#endif  // ACTUALIZA_CORE_PROMPTS_H_
