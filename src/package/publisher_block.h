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
};

struct PublisherBlock {
  std::vector<Sha256Digest> volume_digests;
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
// body, a known field appears twice, or the digests field is not a whole number of digests.
bool ParsePublisherFields(std::span<const std::byte> body, PublisherBlock& block,
                          std::string& problem);

// Looks for the block that ends right before position `p` of volume 0. A read that fails is an
// error; the block is absent when the bytes before P are not its footer.
Result<PublisherBlockLookup> ReadPublisherBlock(File& volume0, int32_t p);

// The block's bytes for `block.volume_digests`.
std::string EncodePublisherBlock(const PublisherBlock& block);

// The length of a block that vouches for `volumes` continuation volumes.
uint64_t PublisherBlockSize(size_t volumes);

// The SHA-256 of the first `length` bytes of `file`, read through it.
Result<Sha256Digest> DigestFile(File& file, uint64_t length);

}  // namespace actualiza

#endif  // ACTUALIZA_PACKAGE_PUBLISHER_BLOCK_H_
