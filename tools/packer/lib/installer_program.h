#ifndef ACTUALIZA_TOOLS_PACKER_LIB_INSTALLER_PROGRAM_H_
#define ACTUALIZA_TOOLS_PACKER_LIB_INSTALLER_PROGRAM_H_

#include <string>

#include "platform/error.h"

namespace actualiza {

// The installer's mark (package/installer_mark.h), put together at run time: the packaging
// tool's own image must not carry it, or the tool would pass for an installer.
std::string InstallerMark();

// Whether the file at `path` is an installer program: whether its bytes hold the installer's mark
// (package/installer_mark.h). Reads the whole file, in bounded pieces; fails when it cannot.
Result<bool> CarriesInstallerMark(const std::string& path);

}  // namespace actualiza

#endif  // ACTUALIZA_TOOLS_PACKER_LIB_INSTALLER_PROGRAM_H_
