#ifndef ACTUALIZA_PLATFORM_PROCESSOR_COUNT_H_
#define ACTUALIZA_PLATFORM_PROCESSOR_COUNT_H_

#include <cstddef>

namespace actualiza {

// The processors this process may run on (at least 1): fewer than the machine has when the
// process is confined to some of them, which the standard library's count does not tell.
size_t UsableProcessors();

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_PROCESSOR_COUNT_H_
