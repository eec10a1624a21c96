#include "package/piece_index.h"

#include "package/little_endian.h"

namespace actualiza {

std::string EncodePieceIndex(const std::vector<MemberPiece>& pieces) {
  std::string out;
  out.push_back(static_cast<char>(kPieceIndexId1));
  out.push_back(static_cast<char>(kPieceIndexId2));
  AppendLittle(out, 1 + pieces.size() * kPieceEntrySize, 2);
  out.push_back(static_cast<char>(kPieceIndexVersion));
  for (const MemberPiece& piece : pieces) {
    AppendLittle(out, piece.compressed_offset, 4);
    AppendLittle(out, piece.content_offset, 8);
    AppendLittle(out, piece.crc, 4);
  }
  return out;
}

namespace {

PieceIndex Invalid() { return PieceIndex{PieceIndexKind::kInvalid, {}}; }

PieceIndex ReadEntries(std::span<const std::byte> entries) {
  if (entries.empty() || entries.size() % kPieceEntrySize != 0) return Invalid();
  PieceIndex index{PieceIndexKind::kValid, {}};
  index.pieces.reserve(entries.size() / kPieceEntrySize);
  for (size_t at = 0; at < entries.size(); at += kPieceEntrySize) {
    const std::byte* entry = entries.data() + at;
    MemberPiece piece{ReadLittle(entry, 4), ReadLittle(entry + 4, 8),
                      static_cast<uint32_t>(ReadLittle(entry + 12, 4))};
    if (index.pieces.empty()) {
      if (piece.compressed_offset != 0 || piece.content_offset != 0) return Invalid();
    } else {
      const MemberPiece& before = index.pieces.back();
      // Each piece holds something, within the limits, and starts where the one before ends.
      if (piece.compressed_offset <= before.compressed_offset ||
          piece.content_offset <= before.content_offset ||
          piece.compressed_offset - before.compressed_offset > kMaxPieceCompressed ||
          piece.content_offset - before.content_offset > kMaxPieceContent) {
        return Invalid();
      }
    }
    index.pieces.push_back(piece);
  }
  return index;
}

}  // namespace

PieceIndex FindPieceIndex(std::span<const std::byte> extra_field) {
  std::span<const std::byte> found;
  bool seen = false;
  for (size_t at = 0; at < extra_field.size();) {
    if (extra_field.size() - at < 4) return {};
    const std::byte* head = extra_field.data() + at;
    const size_t length = static_cast<size_t>(ReadLittle(head + 2, 2));
    if (extra_field.size() - at - 4 < length) return {};
    if (std::to_integer<uint8_t>(head[0]) == kPieceIndexId1 &&
        std::to_integer<uint8_t>(head[1]) == kPieceIndexId2 && length >= 1 &&
        std::to_integer<uint8_t>(head[4]) == kPieceIndexVersion) {
      // Two indexes of this version cannot both describe the member.
      if (seen) return Invalid();
      seen = true;
      found = extra_field.subspan(at + 5, length - 1);
    }
    at += 4 + length;
  }
  if (!seen) return {};
  return ReadEntries(found);
}

}  // namespace actualiza
