// actualiza.exe: the self-extracting update installer on Windows. The program reads no command
// line and no environment of its own; everything comes from the package appended to this
// executable and from the updated application's settings.

#include <objbase.h>
#include <windows.h>

#include <memory>

#include "core/update_state.h"
#include "platform/file_system.h"
#include "platform/program_path.h"
#include "platform/removable_drive.h"
#include "platform/settings.h"
#include "startup/startup.h"
#include "ui/win32/win32_dialog_services.h"
#include "ui/win32/win32_startup_windows.h"
#include "update/procesa.h"

int main() {
  using namespace actualiza;
  // Libraries load from the system directory only: a DLL placed beside the installer, or in the
  // current directory, is never loaded in place of a system one.
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  ::SetDllDirectoryW(L"");
  // The shell's folder browser needs a single-threaded apartment.
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

  UpdateState state;
  FileSystem& file_system = SystemFileSystem();
  std::unique_ptr<SettingsStore> settings = SystemSettingsStore();
  std::unique_ptr<RemovableDrive> drive = SystemRemovableDrive(file_system);
  Win32DialogServices dialogs;

  UpdateRun run = [&](ProgressView& view) -> Result<RunResult> {
    RunServices services{file_system, dialogs, view, *drive};
    return Procesa(state, services);
  };
  Win32StartupWindows windows(state, dialogs, file_system, run);
  StartupServices services{file_system, *settings, dialogs, windows};

  // The backdrop's load handling: start-up runs to the end of the program and never returns.
  RunStartup(OwnExecutablePath(), state, services);
}
