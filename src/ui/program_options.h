#ifndef ACTUALIZA_UI_PROGRAM_OPTIONS_H_
#define ACTUALIZA_UI_PROGRAM_OPTIONS_H_

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace actualiza {

// Whether the program file at `path` carries a package: its trailer (before a signature that a
// signed program carries behind it) ends in the package signature.
bool CarriesPackage(FileSystem& file_system, const std::string& path);

// The command line of a program without a package, as a copy installed on the path is: "--help"
// and "--version" are answered on `out` with exit status 0. A program with a package behind it
// ignores its command line, and so does one asked anything else (it goes on to tell that it
// carries no package). Returns the exit status when the command line was answered.
std::optional<int> AnswerCommandLine(const std::vector<std::string>& arguments,
                                     bool carries_package, std::ostream& out);

}  // namespace actualiza

#endif  // ACTUALIZA_UI_PROGRAM_OPTIONS_H_
