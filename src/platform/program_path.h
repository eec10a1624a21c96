#ifndef ACTUALIZA_PLATFORM_PROGRAM_PATH_H_
#define ACTUALIZA_PLATFORM_PROGRAM_PATH_H_

#include <string>

namespace actualiza {

// The full path of the running program's own executable file: volume 0 of its package.
std::string OwnExecutablePath();

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_PROGRAM_PATH_H_
