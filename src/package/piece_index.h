#ifndef ACTUALIZA_PACKAGE_PIECE_INDEX_H_
#define ACTUALIZA_PACKAGE_PIECE_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace actualiza {

// A record's data is one gzip member. A large one may carry, in its header's extra field, a
// subfield that tells where its deflate data may be inflated in pieces: the packer ends a deflate
// block with a full flush (the inflater's history emptied, the output byte-aligned) at each of
// those places, so that each piece inflates on its own, without what came before it. Every gzip
// reader skips the extra field, so the member stays one ordinary member for any of them.
//
// The subfield: the identification bytes kPieceIndexId1 kPieceIndexId2, its length (2 bytes,
// least significant first), the version byte kPieceIndexVersion, then for each piece 16 bytes,
// least significant byte first: the offset of its first compressed byte from the start of the
// deflate data (4 bytes), the offset of its first content byte (8 bytes) and the CRC-32 of its
// content (4 bytes). The first piece starts at 0 and 0; a piece ends where the next starts, and
// the last one at the end of the deflate data and of the content.

inline constexpr uint8_t kPieceIndexId1 = 'p';
inline constexpr uint8_t kPieceIndexId2 = 'X';
inline constexpr uint8_t kPieceIndexVersion = 1;
inline constexpr size_t kPieceEntrySize = 16;
// A piece holds at most this much content, and its compressed bytes at most that plus what
// deflate adds to bytes that do not compress (5 bytes in 16 KiB at worst, then the flush).
inline constexpr uint64_t kMaxPieceContent = uint64_t{2} << 20;
inline constexpr uint64_t kMaxPieceCompressed = kMaxPieceContent + kMaxPieceContent / 1024;
// As many pieces as fit in one subfield of the extra field (at most 65,535 bytes in all).
inline constexpr size_t kMaxPieces = (65535 - 4 - 1) / kPieceEntrySize;

struct MemberPiece {
  uint64_t compressed_offset = 0;
  uint64_t content_offset = 0;
  uint32_t crc = 0;
};

// The whole subfield, identification and length included, for `pieces` (at most kMaxPieces).
std::string EncodePieceIndex(const std::vector<MemberPiece>& pieces);

enum class PieceIndexKind {
  kNone,     // no index the reader knows: the member is inflated as one
  kValid,    // `pieces` are in order, each within the limits above
  kInvalid,  // an index of this version that cannot describe the member: its data is damaged
};

struct PieceIndex {
  PieceIndexKind kind = PieceIndexKind::kNone;
  std::vector<MemberPiece> pieces;
};

// The index in a gzip header's extra field (the XLEN bytes after XLEN). An extra field that is
// not a sequence of subfields, or that holds none of this version, has none: gzip readers accept
// such members, and so does this reader, as one piece.
PieceIndex FindPieceIndex(std::span<const std::byte> extra_field);

}  // namespace actualiza

#endif  // ACTUALIZA_PACKAGE_PIECE_INDEX_H_
