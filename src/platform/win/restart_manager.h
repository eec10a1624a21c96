#ifndef ACTUALIZA_PLATFORM_WIN_RESTART_MANAGER_H_
#define ACTUALIZA_PLATFORM_WIN_RESTART_MANAGER_H_

#include <string>
#include <vector>

namespace actualiza {

// The programs that the system's Restart Manager says hold the file at `path` open, each as
// "name (program.exe)", or its name or its program file alone when only one is known. Empty when
// the Restart Manager is missing, fails, or names no one; this process is never named.
std::vector<std::string> RestartManagerHolders(const std::wstring& path);

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_WIN_RESTART_MANAGER_H_
