#ifndef ACTUALIZA_PLATFORM_WIN_WIN_FOLDER_H_
#define ACTUALIZA_PLATFORM_WIN_WIN_FOLDER_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/folder.h"

namespace actualiza {

// Opens and holds the folder at `path`, the system's form of `display_path`, as
// FileSystem::OpenFolder describes: the last part of `path` is never followed when it is a
// reparse point (a junction, a symbolic link, a mount point), which is refused.
Result<std::unique_ptr<Folder>> OpenWinFolder(const std::wstring& path,
                                              const std::string& display_path);

// Whether `name` is one part that a held folder's calls take on Windows: IsFolderEntryName, and
// besides well-formed UTF-8 of at most 255 UTF-16 units that names a file as the system's path
// calls read it too: no ":" (which would name a stream of a file), no character that those calls
// take as a pattern or refuse ("*?\"<>|" and control characters), no "." or space at its end
// (which those calls strip), and no device's name (CON, NUL, COM1...), which they take for the
// device wherever it stands.
bool IsWindowsEntryName(const std::string& name);

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_WIN_WIN_FOLDER_H_
