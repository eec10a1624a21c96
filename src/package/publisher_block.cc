#include "package/publisher_block.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "package/little_endian.h"
#include "package/package_format.h"

namespace actualiza {
namespace {

// The digests of a file are read through a buffer of this size.
constexpr size_t kDigestBufferSize = 256 * 1024;

}  // namespace

std::string CheckPublisherAddress(std::string_view address) {
  if (address.size() > kMaxPublisherAddress) {
    return "la dirección web pasa de " + std::to_string(kMaxPublisherAddress) + " caracteres";
  }
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto starts_with = [&](std::string_view prefix) {
    if (address.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      if (lower(address[i]) != prefix[i]) return false;
    }
    return true;
  };
  std::string_view rest;
  if (starts_with("https://")) {
    rest = address.substr(8);
  } else if (starts_with("http://")) {
    rest = address.substr(7);
  } else {
    return "la dirección web debe empezar por http:// o https://";
  }
  const size_t host_end = std::min(rest.find_first_of(":/"), rest.size());
  const std::string_view host = rest.substr(0, host_end);
  auto host_character = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.';
  };
  if (host.empty() || host.front() == '.' || host.front() == '-' ||
      !std::all_of(host.begin(), host.end(), host_character)) {
    return "la dirección web no tiene un nombre de servidor válido";
  }
  std::string_view tail = rest.substr(host_end);
  if (!tail.empty() && tail.front() == ':') {
    const size_t port_end = std::min(tail.find('/'), tail.size());
    const std::string_view port = tail.substr(1, port_end - 1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return "la dirección web no tiene un puerto válido";
    }
    tail = tail.substr(port_end);
  }
  for (char c : tail) {
    if (c <= ' ' || c >= 0x7F || c == '<' || c == '>' || c == '"' || c == '\'' || c == '\\' ||
        c == '`') {
      return "la dirección web contiene caracteres que no puede llevar";
    }
  }
  return {};
}

std::optional<LogoShape> CheckPublisherLogo(std::string_view picture, std::string& problem) {
  // A PNG file: the 8-byte signature, then the IHDR chunk (length 13, type, width, height, ...).
  static constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1A\n";
  static constexpr std::string_view kHeaderChunk = std::string_view("\0\0\0\x0DIHDR", 8);
  constexpr size_t kShapeEnd = kPngSignature.size() + kHeaderChunk.size() + 8;
  if (picture.size() > kMaxPublisherLogo) {
    problem = "el logotipo mide " + std::to_string(picture.size()) + " bytes; el máximo es " +
              std::to_string(kMaxPublisherLogo);
    return std::nullopt;
  }
  if (picture.size() < kShapeEnd || picture.substr(0, kPngSignature.size()) != kPngSignature ||
      picture.substr(kPngSignature.size(), kHeaderChunk.size()) != kHeaderChunk) {
    problem = "el logotipo no es una imagen PNG";
    return std::nullopt;
  }
  auto big_endian = [&](size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(picture[at + i]);
    return value;
  };
  const LogoShape shape{big_endian(16), big_endian(20)};
  if (shape.width < 1 || shape.height < 1 || shape.width > kMaxPublisherLogoSide ||
      shape.height > kMaxPublisherLogoSide) {
    problem = "el logotipo mide " + std::to_string(shape.width) + " x " +
              std::to_string(shape.height) + " píxeles; el máximo es " +
              std::to_string(kMaxPublisherLogoSide) + " x " + std::to_string(kMaxPublisherLogoSide);
    return std::nullopt;
  }
  return shape;
}

namespace {

std::string_view Text(std::span<const std::byte> value) {
  return std::string_view(reinterpret_cast<const char*>(value.data()), value.size());
}

// Takes one known field's value into `block`; `seen` marks the tags met so far.
bool TakeField(uint32_t tag, std::span<const std::byte> value, PublisherBlock& block,
               std::set<uint32_t>& seen, std::string& problem) {
  const bool known = tag == static_cast<uint32_t>(PublisherTag::kVolumeDigests) ||
                     tag == static_cast<uint32_t>(PublisherTag::kWebAddress) ||
                     tag == static_cast<uint32_t>(PublisherTag::kLogo);
  // Fields of other tags belong to later writers and are passed over.
  if (!known) return true;
  if (!seen.insert(tag).second) {
    problem = "el bloque del publicador repite el campo " + std::to_string(tag);
    return false;
  }
  switch (static_cast<PublisherTag>(tag)) {
    case PublisherTag::kVolumeDigests:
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
      return true;
    case PublisherTag::kWebAddress:
      problem = CheckPublisherAddress(Text(value));
      if (!problem.empty()) return false;
      block.web_address = std::string(Text(value));
      return true;
    case PublisherTag::kLogo:
      if (!CheckPublisherLogo(Text(value), problem)) return false;
      block.logo = std::string(Text(value));
      return true;
  }
  return true;
}

}  // namespace

bool ParsePublisherFields(std::span<const std::byte> body, PublisherBlock& block,
                          std::string& problem) {
  std::set<uint32_t> seen;
  while (!body.empty()) {
    if (body.size() < kPublisherFieldHeaderSize) {
      problem = "un campo del bloque del publicador está cortado";
      return false;
    }
    const uint32_t tag = ReadLittle(body.data(), 2);
    const uint64_t length = ReadLittle(body.data() + 2, 4);
    body = body.subspan(kPublisherFieldHeaderSize);
    if (length > body.size()) {
      problem = "el campo " + std::to_string(tag) + " del bloque del publicador pasa de su final";
      return false;
    }
    const std::span<const std::byte> value = body.first(static_cast<size_t>(length));
    body = body.subspan(static_cast<size_t>(length));
    if (!TakeField(tag, value, block, seen, problem)) return false;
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
  const uint64_t body_length = ReadLittle(footer.data(), 4);
  const uint32_t version = ReadLittle(footer.data() + 4, 2);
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
  auto field = [&body](PublisherTag tag, std::string_view value) {
    AppendLittle(body, static_cast<uint32_t>(tag), 2);
    AppendLittle(body, static_cast<uint32_t>(value.size()), 4);
    body += value;
  };
  std::string digests;
  for (const Sha256Digest& digest : block.volume_digests) {
    digests.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  }
  field(PublisherTag::kVolumeDigests, digests);
  if (!block.web_address.empty()) field(PublisherTag::kWebAddress, block.web_address);
  if (!block.logo.empty()) field(PublisherTag::kLogo, block.logo);
  std::string out = body;
  AppendLittle(out, static_cast<uint32_t>(body.size()), 4);
  AppendLittle(out, kPublisherBlockVersion, 2);
  out += kPublisherMark;
  return out;
}

uint64_t PublisherBlockSize(const PublisherBlock& block, size_t volumes) {
  uint64_t size = kPublisherFieldHeaderSize + volumes * kSha256Size + kPublisherFooterSize;
  if (!block.web_address.empty()) size += kPublisherFieldHeaderSize + block.web_address.size();
  if (!block.logo.empty()) size += kPublisherFieldHeaderSize + block.logo.size();
  return size;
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
