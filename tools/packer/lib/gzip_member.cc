#include "gzip_member.h"

#include <zlib.h>

#include <sstream>
#include <vector>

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

}  // namespace

Status GzipStream(std::istream& input, int level, const ByteSink& sink) {
  if (level < 0 || level > 9) return GzipError("nivel fuera de 0 a 9");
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

Result<std::string> GzipBytes(std::string_view content, int level) {
  std::string input_copy(content);
  std::istringstream input(input_copy);
  std::string out;
  Status status = GzipStream(input, level, [&out](std::string_view bytes) {
    out.append(bytes);
    return true;
  });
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
