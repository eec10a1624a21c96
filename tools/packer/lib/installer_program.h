#ifndef ACTUALIZA_TOOLS_PACKER_LIB_INSTALLER_PROGRAM_H_
#define ACTUALIZA_TOOLS_PACKER_LIB_INSTALLER_PROGRAM_H_

#include <string>

namespace actualiza {

// The installer's mark (package/installer_mark.h), put together at run time: the packaging
// tool's own image must not carry it, or the tool would pass for an installer.
std::string InstallerMark();

}  // namespace actualiza

#endif  // ACTUALIZA_TOOLS_PACKER_LIB_INSTALLER_PROGRAM_H_
