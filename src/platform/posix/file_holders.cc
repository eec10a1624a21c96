#include "platform/file_holders.h"

namespace actualiza {

// A file open elsewhere never stops its replacement here: there is no one to name.
std::vector<std::string> SystemProgramsHoldingFile(const std::string& path) {
  (void)path;
  return {};
}

}  // namespace actualiza
