/* A program that imports bcrypt.dll and gdiplus.dll as a program linked against them does: the
   loader looks for both before the program runs, beside it first unless the system always takes
   them from its own folder. It shows that a library planted beside a program is loaded where
   nothing keeps it out. */
#include <windows.h>

LONG WINAPI BCryptGenRandom(void* algorithm, unsigned char* buffer, ULONG length, ULONG flags);
int WINAPI GdiplusStartup(void* token, const void* input, void* output);

int main(void) {
  volatile int run = 0;
  if (run) {
    BCryptGenRandom(NULL, NULL, 0, 0);
    GdiplusStartup(NULL, NULL, NULL);
  }
  return 0;
}
