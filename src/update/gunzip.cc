#include "update/gunzip.h"

#include <zlib.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace actualiza {
namespace {

// Reads and writes go through buffers of this size: small calls cost several times the time.
constexpr size_t kBufferSize = 256 * 1024;
constexpr char kGzSuffix[] = ".gz";
constexpr size_t kGzSuffixLength = sizeof kGzSuffix - 1;

static_assert(sizeof kGunzipErrorPrefix - 1 == 22, "messages drop exactly 22 characters");

std::string Failure(const std::string& text) { return kGunzipErrorPrefix + text; }

// The Spanish text for what zlib found wrong with the member. zlib names the fault in its
// message; the texts it uses for the header and the trailer are stable across its versions.
std::string DescribeDataError(const char* zlib_message) {
  const std::string message = zlib_message == nullptr ? "" : zlib_message;
  if (message == "incorrect header check") return "el archivo no tiene formato gzip";
  if (message == "unknown compression method") return "el método de compresión no es deflate";
  if (message == "unknown header flags set") {
    return "la cabecera gzip tiene indicadores reservados";
  }
  if (message == "header crc mismatch") return "la suma de control de la cabecera gzip no coincide";
  if (message == "incorrect data check") return "el CRC-32 del contenido no coincide";
  if (message == "incorrect length check") return "la longitud del contenido no coincide";
  return "los datos comprimidos están dañados";
}

// Inflates the one gzip member of `in` into `out` with zlib's streaming inflate. CRC-32 and the
// length are checked by zlib against the member's trailer; nothing may follow the member, since
// a package record holds exactly one and anything after it means the record is not what was
// packed. Returns an error text without the prefix, or nothing on success.
std::optional<std::string> InflateWithZlib(File& in, File& out) {
  std::vector<std::byte> input(kBufferSize);
  std::vector<std::byte> output(kBufferSize);

  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  // 16 + 15: a gzip wrapper only, with the largest window.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return "no hay memoria para descomprimir";
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, inflateEnd);

  // The output buffer is written out only when full, and at the member's end, so that the
  // writes stay large whatever the input's ratio.
  auto flush = [&]() -> std::optional<std::string> {
    size_t produced = output.size() - stream.avail_out;
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    if (produced == 0) return std::nullopt;
    Status written = out.Write(std::span<const std::byte>(output.data(), produced));
    if (!written.ok()) {
      return "no se puede escribir el archivo descomprimido: " + written.error().description;
    }
    return std::nullopt;
  };
  stream.next_out = reinterpret_cast<Bytef*>(output.data());
  stream.avail_out = static_cast<uInt>(output.size());

  uint64_t offset = 0;
  bool input_ended = false;
  for (;;) {
    if (stream.avail_in == 0 && !input_ended) {
      Result<size_t> n = in.ReadAt(offset, input);
      if (!n.ok()) return "no se puede leer el archivo comprimido: " + n.error().description;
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
        if (stream.avail_in == 0 && input_ended) return "el archivo comprimido está incompleto";
        continue;
      case Z_DATA_ERROR:
        return DescribeDataError(stream.msg);
      case Z_MEM_ERROR:
        return "no hay memoria para descomprimir";
      default:
        return "los datos comprimidos están dañados";
    }
    break;
  }

  if (stream.avail_in > 0) return "hay datos después del final del contenido comprimido";
  if (!input_ended) {
    std::byte probe[1];
    Result<size_t> n = in.ReadAt(offset, probe);
    if (!n.ok()) return "no se puede leer el archivo comprimido: " + n.error().description;
    if (*n > 0) return "hay datos después del final del contenido comprimido";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Gunzip(FileSystem& file_system, const std::string& gz_path) {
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

  std::optional<std::string> failure = InflateWithZlib(**in, **out);
  static_cast<void>((*in)->Close());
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

}  // namespace actualiza
