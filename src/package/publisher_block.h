#ifndef ACTUALIZA_PACKAGE_PUBLISHER_BLOCK_H_
#define ACTUALIZA_PACKAGE_PUBLISHER_BLOCK_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/sha256.h"

namespace actualiza {

// The publisher's block: what the publisher vouches for beyond the header, kept in volume 0
// between the program image and the header block, so that a signature over volume 0 covers it.
// A reader that follows the trailer's position to the header block never sees it; a package
// without it is laid out exactly as before.
//
// Layout, ending at the byte right before the header block (position P - 1):
//
//   fields       a sequence of fields: tag (2 bytes), value length V (4 bytes), V value bytes
//   body length  4 bytes: the total length of the fields
//   version      2 bytes: kPublisherBlockVersion
//   mark         the 20 bytes of kPublisherMark
//
// A reader finds the block by the mark just before P. Fields of tags it does not know are passed
// over, so later writers may add fields; a version other than its own means a layout it cannot
// read, and the package is refused rather than run unchecked.

inline constexpr std::string_view kPublisherMark = "Datos del publicador";
inline constexpr uint16_t kPublisherBlockVersion = 1;
inline constexpr size_t kPublisherFooterSize = 4 + 2 + kPublisherMark.size();
inline constexpr size_t kPublisherFieldHeaderSize = 2 + 4;
// No sound block comes near this: the digests of the most volumes a package can have take
// about 1 MiB. It bounds what a damaged length can make a reader allocate.
inline constexpr uint64_t kMaxPublisherBody = 16u << 20;

enum class PublisherTag : uint16_t {
  // The SHA-256 of every continuation volume, whole file, volume 1 first: 32 bytes each. A block
  // without this field vouches for no continuation volume.
  kVolumeDigests = 1,
  // The web address the welcome page shows in place of the built-in one (ASCII, see
  // CheckPublisherAddress).
  kWebAddress = 2,
  // The picture the welcome page shows in place of the built-in logo: a PNG file (see
  // CheckPublisherLogo).
  kLogo = 3,
};

// The longest web address a block may give. The welcome page's label shows about 35 characters;
// this leaves room for a path without letting a block carry text of any length.
inline constexpr size_t kMaxPublisherAddress = 200;
// The largest logo file, and its largest width and height in pixels. The picture is shown 63 x 55
// pixels at 96 dots per inch; these bound what decoding a picture from a package may cost.
inline constexpr size_t kMaxPublisherLogo = 256u << 10;
inline constexpr uint32_t kMaxPublisherLogoSide = 1024;

// An empty text when `address` may be shown as the publisher's web address: "http://" or
// "https://" (either in any letter case), then a host of letters, digits, "-" and ".", an optional
// port, and optionally a path of printable ASCII without spaces, "<", ">", quotes or "\"; at most
// kMaxPublisherAddress characters. Else what is wrong with it, in Spanish.
std::string CheckPublisherAddress(std::string_view address);

// The width and height of a PNG picture, read from its header.
struct LogoShape {
  uint32_t width = 0;
  uint32_t height = 0;
};

// Checks that `picture` is a PNG file of at most kMaxPublisherLogo bytes whose header gives a
// width and height of 1 to kMaxPublisherLogoSide pixels. Only the header is read: a picture that
// passes may still not decode, and front ends then show the built-in logo. Sets `problem` (in
// Spanish) and returns nothing when it fails.
std::optional<LogoShape> CheckPublisherLogo(std::string_view picture, std::string& problem);

struct PublisherBlock {
  std::vector<Sha256Digest> volume_digests;
  // The publisher's web address and logo picture; empty when the block gives none.
  std::string web_address;
  std::string logo;
  // The block's whole length, footer included: it starts this many bytes before P.
  uint64_t size = 0;
};

// What a look for the block found.
struct PublisherBlockLookup {
  enum class Kind { kAbsent, kPresent, kDamaged };
  Kind kind = Kind::kAbsent;
  PublisherBlock block;
  // For a damaged block, what is wrong with it (Spanish, for the packaging tool's reports).
  std::string problem;
};

// Takes the fields of a block body apart. Fails with `problem` set when a field runs past the
// body, a known field appears twice, the digests field is not a whole number of digests, or the
// web address or logo fails its check.
bool ParsePublisherFields(std::span<const std::byte> body, PublisherBlock& block,
                          std::string& problem);

// Looks for the block that ends right before position `p` of volume 0. A read that fails is an
// error; the block is absent when the bytes before P are not its footer.
Result<PublisherBlockLookup> ReadPublisherBlock(File& volume0, int32_t p);

// The block's bytes: the digests field, then the web address and the logo when they are set, so
// that a block without them is laid out as the first writers laid it out.
std::string EncodePublisherBlock(const PublisherBlock& block);

// The length of `block`'s bytes once it vouches for `volumes` continuation volumes, whatever
// digests it holds now.
uint64_t PublisherBlockSize(const PublisherBlock& block, size_t volumes);

// The SHA-256 of the first `length` bytes of `file`, read through it.
Result<Sha256Digest> DigestFile(File& file, uint64_t length);

}  // namespace actualiza

#endif  // ACTUALIZA_PACKAGE_PUBLISHER_BLOCK_H_
