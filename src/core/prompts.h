#ifndef ACTUALIZA_CORE_PROMPTS_H_
#define ACTUALIZA_CORE_PROMPTS_H_

#include <string>

#include "core/dialog_services.h"

namespace actualiza {

// Asks whether to leave the update. Yes or No, No being the default.
Answer ConfirmExit(DialogServices& dialogs, const std::string& system_name);

// Tells that the update was interrupted before it began; returns once acknowledged.
void ShowInterruptedNotice(DialogServices& dialogs, const std::string& system_name);

}  // namespace actualiza

#endif  // ACTUALIZA_CORE_PROMPTS_H_
