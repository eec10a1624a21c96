#ifndef ACTUALIZA_PLATFORM_WIN_DISK_FILE_H_
#define ACTUALIZA_PLATFORM_WIN_DISK_FILE_H_

#include <windows.h>

#include <memory>

#include "platform/error.h"
#include "platform/file_system.h"

namespace actualiza {

// The File for a freshly opened handle, which it owns from here on; the error of the call that
// opened it when `handle` is INVALID_HANDLE_VALUE. Only files on disk are handed out: a handle
// to anything else (a device such as CON, NUL or COM1, a pipe) is closed and refused, so that
// data never goes to or comes from one.
Result<std::unique_ptr<File>> DiskFile(HANDLE handle);

// The same for a handle made by a native call, whose error is `error` when it is
// INVALID_HANDLE_VALUE.
Result<std::unique_ptr<File>> DiskFile(HANDLE handle, DWORD error);

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_WIN_DISK_FILE_H_
