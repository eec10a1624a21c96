#ifndef ACTUALIZA_PLATFORM_COMMAND_LINE_H_
#define ACTUALIZA_PLATFORM_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace actualiza {

// The arguments after the program's name, as UTF-8 texts. `argc` and `argv` are main's; on
// Windows they are in the ANSI code page, so the arguments are taken from the wide command line
// instead, and the console is set to show UTF-8 output.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_COMMAND_LINE_H_
