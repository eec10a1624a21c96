/* A library that stands beside a program under the name of one of the system's: when loaded, it
   leaves the file "<its own path>.cargada" beside itself. It exports one procedure of each
   library it stands in for, so that a program that imports that procedure starts with it. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    wchar_t path[MAX_PATH + 16];
    DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
      lstrcatW(path, L".cargada");
      HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
      if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    }
  }
  return TRUE;
}

__declspec(dllexport) LONG WINAPI BCryptGenRandom(void* algorithm, unsigned char* buffer,
                                                  ULONG length, ULONG flags) {
  (void)algorithm;
  (void)buffer;
  (void)length;
  (void)flags;
  return 0;
}

__declspec(dllexport) int WINAPI GdiplusStartup(void* token, const void* input, void* output) {
  (void)token;
  (void)input;
  (void)output;
  return 1;
}
