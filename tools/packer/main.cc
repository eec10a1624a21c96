// empaqueta: writes and inspects update packages.

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "cli.h"
#include "package_writer.h"
#include "platform/command_line.h"

namespace {

// The first signal asks the writer to stop and clean up; a second one ends the program at once.
extern "C" void Interrupt(int signal_number) {
  actualiza::RequestInterruption();
  std::signal(signal_number, SIG_DFL);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, Interrupt);
  std::signal(SIGTERM, Interrupt);
  actualiza::ToolEnvironment environment;
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) environment.source_date_epoch = epoch;
  environment.terminal = actualiza::StandardErrorIsTerminal();
  return actualiza::RunPackagingTool(actualiza::ProgramArguments(argc, argv), std::cout, std::cerr,
                                     environment);
}
