// One libFuzzer program per target; the build names the target's entry function.
#include <cstddef>
#include <cstdint>

#include "fuzz_entries.h"

#ifndef ACTUALIZA_FUZZ_ENTRY
#error "ACTUALIZA_FUZZ_ENTRY names the entry function"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  actualiza::fuzz::ACTUALIZA_FUZZ_ENTRY(data, size);
  return 0;
}
