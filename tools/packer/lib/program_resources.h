#ifndef ACTUALIZA_TOOLS_PACKER_LIB_PROGRAM_RESOURCES_H_
#define ACTUALIZA_TOOLS_PACKER_LIB_PROGRAM_RESOURCES_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace actualiza {

// The version details that Explorer shows in a Windows program's properties (and the system's
// elevation prompt names), UTF-8; an empty text is left out.
struct VersionDetails {
  std::string product{};
  std::string company{};
  std::string description{};
  std::string copyright{};
  // Four numbers of 0 to 65535: major, minor, build, revision.
  std::array<uint16_t, 4> version{};
  bool has_version = false;
};

// The publisher's identity for the Windows program's own resources.
struct ProgramBranding {
  // The bytes of an icon file (.ico); empty for none.
  std::string icon{};
  std::optional<VersionDetails> version{};
};

// The longest icon file taken, and the most pictures in it.
inline constexpr size_t kMaxIconFile = 1u << 20;
inline constexpr size_t kMaxIconPictures = 32;
// The longest text of the version details, in characters.
inline constexpr size_t kMaxVersionText = 200;

// "1.2.3.4", "1.2.3" or "1.2" (missing numbers are 0), each number 0 to 65535.
std::optional<std::array<uint16_t, 4>> ParseVersionNumber(std::string_view text);

// An empty text when `icon` is an icon file that the writer takes: the icon directory (type 1)
// with 1 to kMaxIconPictures pictures, each lying within the file; else what is wrong (Spanish).
std::string CheckIconFile(std::string_view icon);

// The Windows program `image` (a PE32+ file, not signed) with `branding` written into its
// resources: the icon group and its icons (type 14 and 3, name 1) and the version information
// (type 16, name 1), in place of any it had; every other resource (the manifest) is kept. The
// program's resource section is left where it is; a new resource section is added as the last
// section, at the end of the file, and the resource data directory names it, so no byte of the
// program moves and the program may be branded again. Every field of `image` that is read is
// checked against its bounds; a program that is not such a file, or has no room for one more
// section header, is refused (Spanish).
Result<std::string> BrandProgram(std::string image, const ProgramBranding& branding);

// What a Windows program's resources give of the publisher: a line for its icon group (the size
// of each picture) and one for each text of its version information, in Spanish, for inspect.
// Nothing when the program has neither; an error when `image` is not a program the writer reads.
Result<std::vector<std::string>> DescribeProgramResources(std::string_view image);

}  // namespace actualiza

#endif  // ACTUALIZA_TOOLS_PACKER_LIB_PROGRAM_RESOURCES_H_
