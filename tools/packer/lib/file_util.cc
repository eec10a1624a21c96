#include "file_util.h"

#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

namespace actualiza {

Result<uint64_t> FileSize(const std::string& path) {
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(Utf8Path(path), error);
  if (error) return PackerError(path + ": " + error.message());
  return size;
}

Status CopyFileRange(const std::string& path, uint64_t offset, uint64_t length,
                     const ByteSink& sink) {
  std::ifstream in(Utf8Path(path), std::ios::binary);
  if (!in) return PackerError(path + ": no se puede abrir");
  in.seekg(static_cast<std::streamoff>(offset));
  // No larger than needed, and uninitialised: small records are copied by the thousand.
  const size_t size = static_cast<size_t>(std::min<uint64_t>(length, 256 * 1024));
  std::unique_ptr<char[]> buffer(new char[size > 0 ? size : 1]);
  while (length > 0) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(length, size));
    in.read(buffer.get(), static_cast<std::streamsize>(piece));
    if (static_cast<size_t>(in.gcount()) != piece) {
      return PackerError(path + ": el archivo es más corto de lo esperado");
    }
    if (!sink(std::string_view(buffer.get(), piece))) {
      return PackerError(path + ": error al escribir");
    }
    length -= piece;
  }
  return OkStatus();
}

}  // namespace actualiza
