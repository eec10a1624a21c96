#include "platform/win/system_library.h"

namespace actualiza {

FARPROC SystemProcedure(const wchar_t* library, const char* procedure) {
  // The flag limits the search for the library and for the libraries it imports to the system
  // folder; a library already loaded from there is found again without a new search.
  HMODULE module = ::LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  return ::GetProcAddress(module, procedure);
}

}  // namespace actualiza
