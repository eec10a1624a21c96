#include "installer_program.h"

#include "package/installer_mark.h"

namespace actualiza {

std::string InstallerMark() {
  std::string mark;
  for (const unsigned char byte : InvertedInstallerMark()) {
    mark.push_back(static_cast<char>(static_cast<unsigned char>(~byte)));
  }
  return mark;
}

}  // namespace actualiza
