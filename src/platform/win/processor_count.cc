#include "platform/processor_count.h"

#include <windows.h>

#include <bitset>
#include <thread>

namespace actualiza {

size_t UsableProcessors() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) &&
      process_mask != 0) {
    return std::bitset<sizeof(DWORD_PTR) * 8>(process_mask).count();
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

}  // namespace actualiza
