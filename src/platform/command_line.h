#ifndef ACTUALIZA_PLATFORM_COMMAND_LINE_H_
#define ACTUALIZA_PLATFORM_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace actualiza {

// The arguments after the program's name, as UTF-8 texts. `argc` and `argv` are main's; on
// Windows they are in the ANSI code page, so the arguments are taken from the wide command line
// instead, and the console is set to show UTF-8 output.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Whether the standard error stream goes to a terminal (and not to a file or a pipe).
bool StandardErrorIsTerminal();

// The identifier of this process, and whether a process of that identifier is running. A process
// that cannot be asked about counts as running.
long CurrentProcessId();
bool ProcessIsRunning(long id);

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_COMMAND_LINE_H_
