// empaqueta: writes and inspects update packages.

#include <iostream>

#include "cli.h"
#include "platform/command_line.h"

int main(int argc, char** argv) {
  return actualiza::RunPackagingTool(actualiza::ProgramArguments(argc, argv), std::cout, std::cerr);
}
