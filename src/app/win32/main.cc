// actualiza.exe: the self-extracting update installer on Windows. The program reads no command
// line and no environment of its own; everything comes from the package appended to this
// executable and from the updated application's settings. The one exception is its own restart
// as administrator, which passes kRestartedForFolderArgument, the folder to propose and, when the
// person already agreed to update from the previous version, kPreviousVersionAcceptedArgument;
// any other arguments are ignored, as always.

#include <objbase.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/run_installer.h"
#include "platform/command_line.h"
#include "platform/folder_access.h"
#include "ui/win32/win32_dialog_services.h"
#include "ui/win32/win32_startup_windows.h"

int main() {
  using namespace actualiza;
  // Libraries load from the system directory only: a DLL placed beside the installer, or in the
  // current directory, is never loaded in place of a system one.
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  ::SetDllDirectoryW(L"");
  // The shell's folder browser needs a single-threaded apartment.
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

  const std::optional<RestartRequest> restart = ParseRestartArguments(ProgramArguments(0, nullptr));
  std::optional<std::string> proposed_folder;
  if (restart) proposed_folder = restart->folder;

  Win32DialogServices dialogs;
  RunInstaller(
      dialogs,
      [&proposed_folder](UpdateState& state, DialogServices& boxes, FileSystem& file_system,
                         UpdateRun run) -> std::unique_ptr<StartupWindows> {
        return std::make_unique<Win32StartupWindows>(state, boxes, file_system, std::move(run),
                                                     proposed_folder);
      },
      restart);
}
