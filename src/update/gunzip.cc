#include "update/gunzip.h"

#include <zlib.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "update/gunzip_inflate.h"

namespace actualiza {
namespace gunzip_internal {

Buffers& ThreadBuffers() {
  thread_local Buffers buffers{std::vector<std::byte>(kBufferSize),
                               std::vector<std::byte>(kBufferSize)};
  return buffers;
}

std::string ReadFailure(const Error& error) {
  return "no se puede leer el archivo comprimido: " + error.description;
}

std::string WriteFailure(const Error& error) {
  return "no se puede escribir el archivo descomprimido: " + error.description;
}

std::optional<std::string> CheckNothingFollows(File& in, uint64_t offset, size_t buffered,
                                               bool input_ended) {
  if (buffered > 0) return kTrailingData;
  if (!input_ended) {
    std::byte probe[1];
    Result<size_t> n = in.ReadAt(offset, probe);
    if (!n.ok()) return ReadFailure(n.error());
    if (*n > 0) return kTrailingData;
  }
  return std::nullopt;
}

namespace {

// The Spanish text for what zlib found wrong with the member. zlib names the fault in its
// message; the texts it uses for the header and the trailer are stable across its versions.
std::string DescribeDataError(const char* zlib_message) {
  const std::string message = zlib_message == nullptr ? "" : zlib_message;
  if (message == "incorrect header check") return kNotGzip;
  if (message == "unknown compression method") return kNotDeflate;
  if (message == "unknown header flags set") return kReservedFlags;
  if (message == "header crc mismatch") return kHeaderCrc;
  if (message == "incorrect data check") return "el CRC-32 del contenido no coincide";
  if (message == "incorrect length check") return "la longitud del contenido no coincide";
  return kDamaged;
}

}  // namespace

std::optional<std::string> InflateWithZlib(File& in, File& out) {
  Buffers& buffers = ThreadBuffers();
  std::vector<std::byte>& input = buffers.input;
  std::vector<std::byte>& output = buffers.output;

  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  // 16 + 15: a gzip wrapper only, with the largest window.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return kNoMemory;
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, inflateEnd);

  // The output buffer is written out only when full, and at the member's end, so that the
  // writes stay large whatever the input's ratio.
  auto flush = [&]() -> std::optional<std::string> {
    size_t produced = output.size() - stream.avail_out;
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    if (produced == 0) return std::nullopt;
    Status written = out.Write(std::span<const std::byte>(output.data(), produced));
    if (!written.ok()) return WriteFailure(written.error());
    return std::nullopt;
  };
  stream.next_out = reinterpret_cast<Bytef*>(output.data());
  stream.avail_out = static_cast<uInt>(output.size());

  uint64_t offset = 0;
  bool input_ended = false;
  for (;;) {
    if (stream.avail_in == 0 && !input_ended) {
      Result<size_t> n = in.ReadAt(offset, input);
      if (!n.ok()) return ReadFailure(n.error());
      offset += *n;
      input_ended = *n < input.size();
      stream.next_in = reinterpret_cast<Bytef*>(input.data());
      stream.avail_in = static_cast<uInt>(*n);
    }
    int rc = inflate(&stream, Z_NO_FLUSH);
    if (stream.avail_out == 0 || rc == Z_STREAM_END) {
      if (std::optional<std::string> failure = flush()) return failure;
    }
    switch (rc) {
      case Z_OK:
        continue;
      case Z_STREAM_END:
        break;
      case Z_BUF_ERROR:
        // No progress was possible: the input is used up before the member's end.
        if (stream.avail_in == 0 && input_ended) return kIncomplete;
        continue;
      case Z_DATA_ERROR:
        return DescribeDataError(stream.msg);
      case Z_MEM_ERROR:
        return kNoMemory;
      default:
        return kDamaged;
    }
    break;
  }

  return CheckNothingFollows(in, offset, stream.avail_in, input_ended);
}

}  // namespace gunzip_internal

namespace {

constexpr char kGzSuffix[] = ".gz";
constexpr size_t kGzSuffixLength = sizeof kGzSuffix - 1;

static_assert(sizeof kGunzipErrorPrefix - 1 == 22, "messages drop exactly 22 characters");

std::string Failure(const std::string& text) { return kGunzipErrorPrefix + text; }

}  // namespace

bool InflaterAvailable(Inflater inflater) {
#ifdef ACTUALIZA_HAVE_ISAL
  return inflater == Inflater::kZlib || inflater == Inflater::kIsal;
#else
  return inflater == Inflater::kZlib;
#endif
}

Inflater GunzipInflater() {
#ifdef ACTUALIZA_HAVE_ISAL
  return Inflater::kIsal;
#else
  return Inflater::kZlib;
#endif
}

std::optional<std::string> GunzipWith(Inflater inflater, FileSystem& file_system,
                                      const std::string& gz_path) {
  if (!InflaterAvailable(inflater)) return Failure("el descompresor pedido no está disponible");
  if (gz_path.size() <= kGzSuffixLength ||
      gz_path.compare(gz_path.size() - kGzSuffixLength, kGzSuffixLength, kGzSuffix) != 0) {
    return Failure("el nombre del archivo comprimido no termina en .gz: " + gz_path);
  }
  const std::string out_path = gz_path.substr(0, gz_path.size() - kGzSuffixLength);

  Result<std::unique_ptr<File>> in = file_system.OpenRead(gz_path);
  if (!in.ok()) {
    return Failure("no se puede abrir " + gz_path + ": " + in.error().description);
  }
  // Whatever stands at the output path is not ours: the caller clears the way first.
  Result<std::unique_ptr<File>> out = file_system.CreateExclusive(out_path);
  if (!out.ok()) {
    static_cast<void>((*in)->Close());
    return Failure("no se puede crear " + out_path + ": " + out.error().description);
  }

  std::optional<std::string> failure;
#ifdef ACTUALIZA_HAVE_ISAL
  if (inflater == Inflater::kIsal) {
    failure = gunzip_internal::InflateWithIsal(**in, **out);
  } else {
    failure = gunzip_internal::InflateWithZlib(**in, **out);
  }
#else
  failure = gunzip_internal::InflateWithZlib(**in, **out);
#endif
  static_cast<void>((*in)->Close());
  // The output is made durable later, with the other installed files: its writing to disk can
  // start now, while the next files are decompressed.
  if (!failure) (*out)->StartWriteback();
  Status closed = (*out)->Close();
  if (!failure && !closed.ok()) {
    failure = "no se puede cerrar " + out_path + ": " + closed.error().description;
  }
  if (failure) {
    // Most damage shows only at the member's trailer, after output was written: none may stay.
    static_cast<void>(file_system.Remove(out_path));
    return Failure(*failure);
  }
  return std::nullopt;
}

std::optional<std::string> Gunzip(FileSystem& file_system, const std::string& gz_path) {
  return GunzipWith(GunzipInflater(), file_system, gz_path);
}

}  // namespace actualiza
