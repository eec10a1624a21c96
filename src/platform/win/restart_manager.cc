#include "platform/win/restart_manager.h"

#include <windows.h>
#include <restartmanager.h>

#include <bit>
#include <optional>
#include <string_view>

#include "platform/file_holders.h"
#include "platform/win/wide_text.h"

namespace actualiza {
namespace {

using RmStartSessionCall = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR[]);
using RmEndSessionCall = DWORD(WINAPI*)(DWORD);
using RmRegisterResourcesCall = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR[], UINT, RM_UNIQUE_PROCESS[],
                                               UINT, LPCWSTR[]);
using RmGetListCall = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO[], LPDWORD);

// The Restart Manager's calls, from the system's own folder, looked up once: the installer
// imports no library that an older system may lack.
struct RestartManager {
  RmStartSessionCall start = nullptr;
  RmEndSessionCall end = nullptr;
  RmRegisterResourcesCall add = nullptr;
  RmGetListCall list = nullptr;

  RestartManager() {
    HMODULE library = ::LoadLibraryExW(L"rstrtmgr.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr) return;
    FARPROC start_proc = ::GetProcAddress(library, "RmStartSession");
    FARPROC end_proc = ::GetProcAddress(library, "RmEndSession");
    FARPROC add_proc = ::GetProcAddress(library, "RmRegisterResources");
    FARPROC list_proc = ::GetProcAddress(library, "RmGetList");
    if (!start_proc || !end_proc || !add_proc || !list_proc) return;
    start = std::bit_cast<RmStartSessionCall>(start_proc);
    end = std::bit_cast<RmEndSessionCall>(end_proc);
    add = std::bit_cast<RmRegisterResourcesCall>(add_proc);
    list = std::bit_cast<RmGetListCall>(list_proc);
  }
};

// The file name of the program that runs as `process`, when it is still the process the Restart
// Manager saw (a process number may be given to another once its process ends).
std::wstring ProgramFileOf(const RM_UNIQUE_PROCESS& process) {
  HANDLE handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process.dwProcessId);
  if (handle == nullptr) return std::wstring();
  std::wstring name;
  FILETIME created, exited, kernel, user;
  if (::GetProcessTimes(handle, &created, &exited, &kernel, &user) &&
      ::CompareFileTime(&created, &process.ProcessStartTime) == 0) {
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (::QueryFullProcessImageNameW(handle, 0, path.data(), &size)) {
      path.resize(size);
      name = path.substr(path.find_last_of(L"\\/") + 1);
    }
  }
  ::CloseHandle(handle);
  return name;
}

}  // namespace

std::vector<std::string> RestartManagerHolders(const std::wstring& path) {
  static const RestartManager rm;
  if (rm.start == nullptr) return {};
  DWORD session = 0;
  WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
  if (rm.start(&session, 0, key) != ERROR_SUCCESS) return {};
  std::vector<std::string> programs;
  LPCWSTR files[] = {path.c_str()};
  if (rm.add(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
    std::vector<RM_PROCESS_INFO> found;
    DWORD result = ERROR_MORE_DATA;
    UINT count = 0;
    // The list may grow between the calls; a few tries are enough.
    for (int tries = 0; tries < 4 && result == ERROR_MORE_DATA; ++tries) {
      UINT needed = 0;
      count = static_cast<UINT>(found.size());
      DWORD reasons = 0;
      result = rm.list(session, &needed, &count, found.data(), &reasons);
      if (result == ERROR_MORE_DATA) found.resize(needed);
    }
    if (result == ERROR_SUCCESS) {
      found.resize(count);
      for (const RM_PROCESS_INFO& info : found) {
        if (info.Process.dwProcessId == ::GetCurrentProcessId()) continue;
        const std::string name = WideToUtf8(info.strAppName);
        const std::string program = WideToUtf8(ProgramFileOf(info.Process));
        if (name.empty() && program.empty()) continue;
        if (name.empty() || program.empty() || name == program) {
          programs.push_back(name.empty() ? program : name);
        } else {
          programs.push_back(name + " (" + program + ")");
        }
      }
    }
  }
  rm.end(session);
  return programs;
}

std::vector<std::string> SystemProgramsHoldingFile(const std::string& path) {
  if (path.find('\0') != std::string::npos) return {};
  std::optional<std::wstring> wide = Utf8ToWide(path);
  return wide ? RestartManagerHolders(*wide) : std::vector<std::string>();
}

}  // namespace actualiza
