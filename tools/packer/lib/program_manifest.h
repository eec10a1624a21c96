#ifndef ACTUALIZA_TOOLS_PACKER_LIB_PROGRAM_MANIFEST_H_
#define ACTUALIZA_TOOLS_PACKER_LIB_PROGRAM_MANIFEST_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace actualiza {

// The level of rights that the Windows program's manifest asks the system to start it with.
enum class Elevation { kAsInvoker, kHighestAvailable, kRequireAdministrator };

// The level named as the manifest names it ("asInvoker", "highestAvailable",
// "requireAdministrator"); nothing for another text.
std::optional<Elevation> ParseElevation(std::string_view text);

// The Windows program's manifest carries its level as level="asInvoker" followed by spaces, a
// slot of kElevationSlotSize bytes that holds the longest level: the packer writes another level
// into the slot, without moving any other byte of the program.
inline constexpr std::string_view kElevationSlotStart = "level=\"";
inline constexpr size_t kElevationSlotSize =
    kElevationSlotStart.size() + std::string_view("requireAdministrator").size() + 2;
static_assert(kElevationSlotSize == 29);

// The slot's bytes for `level`.
std::string ElevationSlot(Elevation level);

// The slot is found by what follows it in the manifest: ElevationSlot(kAsInvoker) + this.
inline constexpr std::string_view kAfterElevationSlot = "uiAccess=";

// The level that the manifest within the first `length` bytes of the file at `path` asks for:
// the text of the first requestedExecutionLevel's level attribute; nothing when there is none.
std::optional<std::string> RequestedElevation(const std::string& path, uint64_t length);

}  // namespace actualiza

#endif  // ACTUALIZA_TOOLS_PACKER_LIB_PROGRAM_MANIFEST_H_
