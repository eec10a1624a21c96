#ifndef ACTUALIZA_TOOLS_PACKER_LIB_CLI_H_
#define ACTUALIZA_TOOLS_PACKER_LIB_CLI_H_

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/date_time.h"

namespace actualiza {

// Exit codes of the packaging tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the package could not be written, or has defects
inline constexpr int kExitUsage = 2;   // the command line is wrong

// Runs the packaging tool with its arguments (without the program name). Reports go to `out`,
// errors to `err`.
int RunPackagingTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// "DD/MM/YYYY HH:MM:SS" or "DD/MM/YYYY HH:MM", fields in their calendar ranges.
std::optional<DateTime> ParseStampText(const std::string& text);

// Twelve digits DDMMYYYYHHMM naming a real minute.
std::optional<DateTime> ParseEntryDateText(const std::string& text);

}  // namespace actualiza

#endif  // ACTUALIZA_TOOLS_PACKER_LIB_CLI_H_
