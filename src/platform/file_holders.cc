#include "platform/file_holders.h"

#include <utility>

namespace actualiza {
namespace {

ScopedFileHolders::Lookup& Replaced() {
  static ScopedFileHolders::Lookup lookup;
  return lookup;
}

}  // namespace

std::vector<std::string> ProgramsHoldingFile(const std::string& path) {
  const ScopedFileHolders::Lookup& lookup = Replaced();
  return lookup ? lookup(path) : SystemProgramsHoldingFile(path);
}

ScopedFileHolders::ScopedFileHolders(Lookup lookup)
    : previous_(std::exchange(Replaced(), std::move(lookup))) {}

ScopedFileHolders::~ScopedFileHolders() { Replaced() = std::move(previous_); }

}  // namespace actualiza
