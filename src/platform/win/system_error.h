#ifndef ACTUALIZA_PLATFORM_WIN_SYSTEM_ERROR_H_
#define ACTUALIZA_PLATFORM_WIN_SYSTEM_ERROR_H_

#include <string>

#include "platform/error.h"

namespace actualiza {

// An error for a failed system call, classified by its system error code (GetLastError or a
// registry call's result). Error::code holds that code.
Error ErrorFromSystemCode(unsigned long code);

// The error of the calling thread's last failed system call.
Error LastSystemError();

// The system's description of `code` in the user's language, as UTF-8 without the trailing line
// break; a generic text with the number when the system has none.
std::string SystemErrorDescription(unsigned long code);

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_WIN_SYSTEM_ERROR_H_
