#include "package/publisher_block.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "package/package_format.h"

namespace actualiza {
namespace {

uint32_t Little(const std::byte* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | std::to_integer<uint32_t>(p[i]);
  return value;
}

void PutLittle(uint32_t value, int bytes, std::string& out) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The digests of a file are read through a buffer of this size.
constexpr size_t kDigestBufferSize = 256 * 1024;

}  // namespace

bool ParsePublisherFields(std::span<const std::byte> body, PublisherBlock& block,
                          std::string& problem) {
  bool have_digests = false;
  while (!body.empty()) {
    if (body.size() < kPublisherFieldHeaderSize) {
      problem = "un campo del bloque del publicador está cortado";
      return false;
    }
    const uint32_t tag = Little(body.data(), 2);
    const uint64_t length = Little(body.data() + 2, 4);
    body = body.subspan(kPublisherFieldHeaderSize);
    if (length > body.size()) {
      problem = "el campo " + std::to_string(tag) + " del bloque del publicador pasa de su final";
      return false;
    }
    const std::span<const std::byte> value = body.first(static_cast<size_t>(length));
    body = body.subspan(static_cast<size_t>(length));
    if (tag == static_cast<uint32_t>(PublisherTag::kVolumeDigests)) {
      if (have_digests) {
        problem = "el bloque del publicador repite las huellas de los volúmenes";
        return false;
      }
      have_digests = true;
      if (value.size() % kSha256Size != 0) {
        problem = "las huellas de los volúmenes miden " + std::to_string(value.size()) +
                  " bytes, que no son huellas SHA-256 enteras";
        return false;
      }
      for (size_t at = 0; at < value.size(); at += kSha256Size) {
        Sha256Digest digest;
        std::copy_n(value.begin() + static_cast<std::ptrdiff_t>(at), kSha256Size, digest.begin());
        block.volume_digests.push_back(digest);
      }
    }
    // Fields of other tags belong to later writers and are passed over.
  }
  return true;
}

Result<PublisherBlockLookup> ReadPublisherBlock(File& volume0, int32_t p) {
  PublisherBlockLookup lookup;
  if (p < 1 || static_cast<uint64_t>(p) - 1 < kPublisherFooterSize) return lookup;
  const uint64_t end = static_cast<uint64_t>(p) - 1;  // 0-based offset of the header block
  std::array<std::byte, kPublisherFooterSize> footer;
  Status read = ReadExactly(volume0, end - footer.size(), footer);
  if (!read.ok()) return read.error();
  if (std::memcmp(footer.data() + 6, kPublisherMark.data(), kPublisherMark.size()) != 0) {
    return lookup;
  }
  lookup.kind = PublisherBlockLookup::Kind::kDamaged;
  const uint64_t body_length = Little(footer.data(), 4);
  const uint32_t version = Little(footer.data() + 4, 2);
  if (version != kPublisherBlockVersion) {
    lookup.problem = "el bloque del publicador es de la versión " + std::to_string(version) +
                     "; este programa lee la " + std::to_string(kPublisherBlockVersion);
    return lookup;
  }
  if (body_length > kMaxPublisherBody || body_length > end - footer.size()) {
    lookup.problem = "el bloque del publicador dice medir " + std::to_string(body_length) +
                     " bytes, más de lo que cabe";
    return lookup;
  }
  std::vector<std::byte> body(static_cast<size_t>(body_length));
  read = ReadExactly(volume0, end - footer.size() - body_length, body);
  if (!read.ok()) return read.error();
  if (!ParsePublisherFields(body, lookup.block, lookup.problem)) return lookup;
  lookup.block.size = body_length + footer.size();
  lookup.kind = PublisherBlockLookup::Kind::kPresent;
  return lookup;
}

std::string EncodePublisherBlock(const PublisherBlock& block) {
  std::string body;
  PutLittle(static_cast<uint32_t>(PublisherTag::kVolumeDigests), 2, body);
  PutLittle(static_cast<uint32_t>(block.volume_digests.size() * kSha256Size), 4, body);
  for (const Sha256Digest& digest : block.volume_digests) {
    body.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  }
  std::string out = body;
  PutLittle(static_cast<uint32_t>(body.size()), 4, out);
  PutLittle(kPublisherBlockVersion, 2, out);
  out += kPublisherMark;
  return out;
}

uint64_t PublisherBlockSize(size_t volumes) {
  return kPublisherFieldHeaderSize + volumes * kSha256Size + kPublisherFooterSize;
}

Result<Sha256Digest> DigestFile(File& file, uint64_t length) {
  Sha256 hash;
  std::vector<std::byte> buffer(static_cast<size_t>(std::min<uint64_t>(length, kDigestBufferSize)));
  for (uint64_t done = 0; done < length;) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(length - done, buffer.size()));
    const std::span<std::byte> bytes(buffer.data(), piece);
    Status read = ReadExactly(file, done, bytes);
    if (!read.ok()) return read.error();
    hash.Update(bytes);
    done += piece;
  }
  return hash.Finish();
}

}  // namespace actualiza
