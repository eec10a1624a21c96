#ifndef ACTUALIZA_PLATFORM_WIN_SYSTEM_LIBRARY_H_
#define ACTUALIZA_PLATFORM_WIN_SYSTEM_LIBRARY_H_

#include <windows.h>

#include <bit>

namespace actualiza {

// The procedure `procedure` of the system's library `library` (a file name such as
// L"bcrypt.dll"), loaded from the system folder alone, it and every library it needs: never from
// the program's own folder, the current folder or PATH, whatever stands there. The library stays
// loaded for the life of the process. Null when the system has no such library or procedure.
//
// The program imports at start-up only libraries that the system always takes from its own
// folder; any other library of the system is reached through here, once the process runs.
FARPROC SystemProcedure(const wchar_t* library, const char* procedure);

// SystemProcedure as a pointer to a function of the type `Call`.
template <typename Call>
Call SystemCall(const wchar_t* library, const char* procedure) {
  return std::bit_cast<Call>(SystemProcedure(library, procedure));
}

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_WIN_SYSTEM_LIBRARY_H_
