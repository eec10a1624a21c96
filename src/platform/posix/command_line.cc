#include "platform/command_line.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace actualiza {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  if (argc < 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

long CurrentProcessId() { return static_cast<long>(::getpid()); }

bool ProcessIsRunning(long id) {
  if (id <= 0) return true;
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH;
}

}  // namespace actualiza
