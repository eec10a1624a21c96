#ifndef ACTUALIZA_PLATFORM_WIN_LONG_PATH_H_
#define ACTUALIZA_PLATFORM_WIN_LONG_PATH_H_

#include <string>

namespace actualiza {

// The form of `path` that the system's wide calls take at any length, past 260 characters too.
// A full path with a drive ("C:\...") or on a share ("\\server\share\...") is made complete as
// the system would make it ("/" read as "\", "." and ".." resolved, trailing dots and spaces of a
// part cut) and given in its "\\?\" form, which the system then takes as it is. Any other path
// (relative, already in that form, or one the system takes for a device such as NUL) is given
// unchanged, and so is a path that cannot be made complete.
std::wstring LongPathForm(const std::wstring& path);

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_WIN_LONG_PATH_H_
