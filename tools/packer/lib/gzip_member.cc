#include "gzip_member.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <sstream>
#include <vector>

#include "package/little_endian.h"
#include "package/piece_index.h"

namespace actualiza {
namespace {

// Small enough to come from the heap's free lists: a package of many small files allocates these
// once per file.
constexpr size_t kBufferSize = 64 * 1024;
constexpr int kGzipWindowBits = 15 + 16;
constexpr uint64_t kXflOffset = 8;

Error GzipError(const std::string& what) {
  return Error{ErrorKind::kOther, "compresión: " + what, 0};
}

// The length of what `input` still holds, where it can be known without reading it.
std::optional<uint64_t> RemainingLength(std::istream& input) {
  const std::streampos start = input.tellg();
  if (start == std::streampos(-1)) return std::nullopt;
  input.seekg(0, std::ios::end);
  const std::streampos end = input.tellg();
  input.clear();
  input.seekg(start);
  if (end == std::streampos(-1) || end < start || !input) return std::nullopt;
  return static_cast<uint64_t>(end - start);
}

// The deflate data of a member, held until its header can be written: in a temporary file, or in
// memory where none can be made.
class HeldBytes {
 public:
  HeldBytes() : file_(std::tmpfile()) {}
  ~HeldBytes() {
    if (file_ != nullptr) std::fclose(file_);
  }
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;

  bool Add(const unsigned char* bytes, size_t count) {
    if (file_ == nullptr) {
      memory_.append(reinterpret_cast<const char*>(bytes), count);
      return true;
    }
    return std::fwrite(bytes, 1, count, file_) == count;
  }

  // Gives everything held to `sink`, through `buffer`.
  bool Replay(const ByteSink& sink, std::span<char> buffer) {
    if (file_ == nullptr) return memory_.empty() || sink(memory_);
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) return false;
    for (;;) {
      const size_t got = std::fread(buffer.data(), 1, buffer.size(), file_);
      if (got > 0 && !sink(std::string_view(buffer.data(), got))) return false;
      if (got < buffer.size()) return std::ferror(file_) == 0;
    }
  }

 private:
  std::FILE* file_;
  std::string memory_;
};

// The member of `size` bytes of content, cut in pieces as PieceOptions describes.
Status GzipInPieces(std::istream& input, uint64_t size, int level, const PieceOptions& options,
                    const ByteSink& sink) {
  z_stream stream{};
  // Raw deflate: the header, with the index, and the trailer are written here.
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return GzipError("no se pudo iniciar zlib");
  }
  std::unique_ptr<char[]> in(new char[kBufferSize]);
  std::unique_ptr<unsigned char[]> out(new unsigned char[kBufferSize]);
  HeldBytes held;
  std::vector<MemberPiece> pieces(1);
  const uint32_t empty_crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
  uint32_t crc = empty_crc;
  uint32_t piece_crc = empty_crc;
  uint64_t consumed = 0;
  uint64_t compressed = 0;
  Status status;
  for (bool finished = false; !finished && status.ok();) {
    const uint64_t piece_end = std::min(size, pieces.back().content_offset + options.piece_length);
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBufferSize, piece_end - consumed));
    input.read(in.get(), static_cast<std::streamsize>(want));
    const size_t got = static_cast<size_t>(input.gcount());
    if (input.bad()) {
      status = GzipError("error al leer la entrada");
      break;
    }
    consumed += got;
    const bool at_end = consumed == size;
    // What was measured must be what is read: a file that grows or shrinks meanwhile would make
    // the index lie.
    if (got != want || (at_end && input.peek() != std::char_traits<char>::eof())) {
      status = GzipError("la entrada cambió de longitud mientras se comprimía");
      break;
    }
    const auto* read = reinterpret_cast<const Bytef*>(in.get());
    crc = static_cast<uint32_t>(crc32(crc, read, static_cast<uInt>(got)));
    piece_crc = static_cast<uint32_t>(crc32(piece_crc, read, static_cast<uInt>(got)));
    const int flush = at_end ? Z_FINISH : consumed == piece_end ? Z_FULL_FLUSH : Z_NO_FLUSH;
    stream.next_in = const_cast<Bytef*>(read);
    stream.avail_in = static_cast<uInt>(got);
    do {
      stream.next_out = out.get();
      stream.avail_out = static_cast<uInt>(kBufferSize);
      if (deflate(&stream, flush) == Z_STREAM_ERROR) {
        status = GzipError("zlib falló");
        break;
      }
      const size_t have = kBufferSize - stream.avail_out;
      compressed += have;
      if (!held.Add(out.get(), have)) {
        status = GzipError("error al escribir la salida");
        break;
      }
    } while (stream.avail_out == 0);
    if (flush != Z_NO_FLUSH) {
      pieces.back().crc = piece_crc;
      piece_crc = empty_crc;
      if (flush == Z_FULL_FLUSH) pieces.push_back(MemberPiece{compressed, consumed, 0});
      finished = flush == Z_FINISH;
    }
  }
  deflateEnd(&stream);
  if (!status.ok()) return status;
  // The index's compressed offsets have 4 bytes; a record is far smaller than that anyway.
  if (compressed > UINT32_MAX) return GzipError("el archivo comprimido es demasiado grande");

  const std::string index = EncodePieceIndex(pieces);
  std::string header("\x1f\x8b\x08\x04\0\0\0\0\0\x0b", 10);
  AppendLittle(header, index.size(), 2);
  header += index;
  std::string trailer;
  AppendLittle(trailer, crc, 4);
  AppendLittle(trailer, size & 0xFFFFFFFFu, 4);
  if (!sink(header) || !held.Replay(sink, std::span<char>(in.get(), kBufferSize)) ||
      !sink(trailer)) {
    return GzipError("error al escribir la salida");
  }
  return OkStatus();
}

}  // namespace

Status GzipStream(std::istream& input, int level, const ByteSink& sink,
                  const PieceOptions& pieces) {
  if (level < 0 || level > 9) return GzipError("nivel fuera de 0 a 9");
  if (pieces.piece_length > 0 && pieces.piece_length <= kMaxPieceContent) {
    const std::optional<uint64_t> size = RemainingLength(input);
    if (size && *size > 0 && *size >= pieces.threshold &&
        (*size + pieces.piece_length - 1) / pieces.piece_length <= kMaxPieces) {
      return GzipInPieces(input, *size, level, pieces, sink);
    }
  }
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return GzipError("no se pudo iniciar zlib");
  }
  gz_header header{};
  header.os = 11;
  header.time = 0;
  deflateSetHeader(&stream, &header);

  // Left uninitialised: every byte used is written first.
  std::unique_ptr<char[]> in(new char[kBufferSize]);
  std::unique_ptr<unsigned char[]> out(new unsigned char[kBufferSize]);
  uint64_t written = 0;
  Status status;
  int flush = Z_NO_FLUSH;
  do {
    input.read(in.get(), static_cast<std::streamsize>(kBufferSize));
    const std::streamsize got = input.gcount();
    if (input.bad()) {
      status = GzipError("error al leer la entrada");
      break;
    }
    flush = input.eof() ? Z_FINISH : Z_NO_FLUSH;
    stream.next_in = reinterpret_cast<Bytef*>(in.get());
    stream.avail_in = static_cast<uInt>(got);
    do {
      stream.next_out = out.get();
      stream.avail_out = static_cast<uInt>(kBufferSize);
      const int rc = deflate(&stream, flush);
      if (rc == Z_STREAM_ERROR) {
        status = GzipError("zlib falló");
        break;
      }
      size_t have = kBufferSize - stream.avail_out;
      // zlib marks levels 1 and 9 in XFL; a fixed header keeps the output the same at every level.
      if (written <= kXflOffset && written + have > kXflOffset) out[kXflOffset - written] = 0;
      written += have;
      if (have > 0 && !sink(std::string_view(reinterpret_cast<const char*>(out.get()), have))) {
        status = GzipError("error al escribir la salida");
        break;
      }
    } while (stream.avail_out == 0);
    if (!status.ok()) break;
  } while (flush != Z_FINISH);
  deflateEnd(&stream);
  return status;
}

Result<std::string> GzipBytes(std::string_view content, int level, const PieceOptions& pieces) {
  std::string input_copy(content);
  std::istringstream input(input_copy);
  std::string out;
  Status status = GzipStream(
      input, level,
      [&out](std::string_view bytes) {
        out.append(bytes);
        return true;
      },
      pieces);
  if (!status.ok()) return status.error();
  return out;
}

struct GzipVerifier::State {
  z_stream stream{};
  bool initialised = false;
  std::unique_ptr<unsigned char[]> out{new unsigned char[kBufferSize]};
};

GzipVerifier::GzipVerifier(ByteSink output) : state_(new State), output_(std::move(output)) {
  if (inflateInit2(&state_->stream, kGzipWindowBits) == Z_OK) {
    state_->initialised = true;
  } else {
    problem_ = "no se pudo iniciar zlib";
  }
}

GzipVerifier::~GzipVerifier() {
  if (state_->initialised) inflateEnd(&state_->stream);
}

void GzipVerifier::Feed(std::string_view bytes) {
  if (!problem_.empty() || bytes.empty()) return;
  if (ended_) {
    problem_ = "hay datos detrás del miembro gzip";
    return;
  }
  unsigned char* out = state_->out.get();
  z_stream& stream = state_->stream;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  for (;;) {
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(kBufferSize);
    const int rc = inflate(&stream, Z_NO_FLUSH);
    const size_t have = kBufferSize - stream.avail_out;
    output_length_ += have;
    if (have > 0 && output_ &&
        !output_(std::string_view(reinterpret_cast<const char*>(out), have))) {
      problem_ = "error al escribir la salida";
      return;
    }
    if (rc == Z_STREAM_END) {
      ended_ = true;
      if (stream.avail_in > 0) problem_ = "hay datos detrás del miembro gzip";
      return;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      problem_ = stream.msg != nullptr ? stream.msg : "datos gzip dañados";
      return;
    }
    // Done with this input once zlib neither wants more room nor has input left.
    if (stream.avail_out != 0 || rc == Z_BUF_ERROR) break;
  }
}

std::string GzipVerifier::Finish() {
  if (problem_.empty() && !ended_) problem_ = "el miembro gzip está incompleto";
  return problem_;
}

Result<std::string> GunzipBytes(std::string_view member) {
  std::string out;
  GzipVerifier verifier([&out](std::string_view bytes) {
    out.append(bytes);
    return true;
  });
  verifier.Feed(member);
  std::string problem = verifier.Finish();
  if (!problem.empty()) return Error{ErrorKind::kOther, problem, 0};
  return out;
}

}  // namespace actualiza
