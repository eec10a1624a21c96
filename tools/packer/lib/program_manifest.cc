#include "program_manifest.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <vector>

#include "file_util.h"

namespace actualiza {
namespace {

constexpr std::string_view kLevelNames[] = {"asInvoker", "highestAvailable",
                                            "requireAdministrator"};
constexpr std::string_view kLevelAttribute = "<requestedExecutionLevel level=\"";
// The longest level text read back from a manifest; a longer one is not a level.
constexpr size_t kMaxLevelText = 64;

// Calls `found` with the offset of every place where `pattern` starts within the first `length`
// bytes of the file at `path` (all of it when `length` is nothing), until `found` returns false.
// Reads through a window of a fixed size, so memory stays bounded whatever the file.
Status Search(const std::string& path, std::optional<uint64_t> length, std::string_view pattern,
              const std::function<bool(uint64_t, std::string_view)>& found) {
  constexpr size_t kWindow = 1 << 20;
  std::ifstream in(Utf8Path(path), std::ios::binary);
  if (!in) return PackerError(path + ": no se puede abrir");
  std::string window;
  uint64_t window_start = 0;
  const uint64_t limit = length.value_or(UINT64_MAX);
  std::vector<char> buffer(kWindow);
  while (window_start + window.size() < limit) {
    const uint64_t wanted = std::min<uint64_t>(kWindow, limit - window_start - window.size());
    in.read(buffer.data(), static_cast<std::streamsize>(wanted));
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    window.append(buffer.data(), static_cast<size_t>(got));
    for (size_t at = window.find(pattern); at != std::string::npos;
         at = window.find(pattern, at + 1)) {
      if (!found(window_start + at, std::string_view(window).substr(at))) return OkStatus();
    }
    // Keep what may be the start of a place that the next read completes.
    const size_t keep = std::min(window.size(), pattern.size() + kMaxLevelText);
    window_start += window.size() - keep;
    window.erase(0, window.size() - keep);
  }
  if (in.bad()) return PackerError(path + ": error al leer");
  return OkStatus();
}

}  // namespace

std::optional<Elevation> ParseElevation(std::string_view text) {
  for (size_t i = 0; i < std::size(kLevelNames); ++i) {
    if (text == kLevelNames[i]) return static_cast<Elevation>(i);
  }
  return std::nullopt;
}

std::string ElevationSlot(Elevation level) {
  std::string slot = std::string(kElevationSlotStart) +
                     std::string(kLevelNames[static_cast<size_t>(level)]) + "\"";
  slot.resize(kElevationSlotSize, ' ');
  return slot;
}

std::optional<std::string> RequestedElevation(const std::string& path, uint64_t length) {
  std::optional<std::string> level;
  // A program that cannot be read shows no level; inspect reports the reading elsewhere.
  static_cast<void>(Search(path, length, kLevelAttribute, [&](uint64_t, std::string_view rest) {
    rest.remove_prefix(kLevelAttribute.size());
    const size_t end = rest.find('"');
    if (end == std::string_view::npos || end > kMaxLevelText) return true;
    level = std::string(rest.substr(0, end));
    return false;
  }));
  return level;
}

}  // namespace actualiza
