#ifndef ACTUALIZA_PLATFORM_WIN_SCRATCH_FILE_H_
#define ACTUALIZA_PLATFORM_WIN_SCRATCH_FILE_H_

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/error.h"

namespace actualiza {

// A new hidden file in `directory`, named `prefix` + this process's number and a count, that is
// deleted when its handle is closed, opened for writing. It is made new (CREATE_NEW), never
// through something that stands at its name, which a few other names are tried around. The
// caller closes the handle.
Result<HANDLE> CreateScratchFile(const std::string& directory, std::string_view prefix);

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_WIN_SCRATCH_FILE_H_
