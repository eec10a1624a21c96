#include "file_util.h"

#include <fstream>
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
  std::vector<char> buffer(256 * 1024);
  while (length > 0) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(length, buffer.size()));
    in.read(buffer.data(), static_cast<std::streamsize>(piece));
    if (static_cast<size_t>(in.gcount()) != piece) {
      return PackerError(path + ": el archivo es más corto de lo esperado");
    }
    if (!sink(std::string_view(buffer.data(), piece))) {
      return PackerError(path + ": error al escribir");
    }
    length -= piece;
  }
  return OkStatus();
}

}  // namespace actualiza
