#include "program_image.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>

#include "file_util.h"
#include "installer_program.h"
#include "package/package_format.h"
#include "package/signed_image.h"
#include "platform/cp1252.h"
#include "platform/file_system.h"
#include "program_manifest.h"

namespace actualiza {
namespace {

// The image as a file that can only be read, for the readers of the package's layout.
class ImageFile final : public File {
 public:
  explicit ImageFile(const std::string& bytes) : bytes_(bytes) {}
  Result<size_t> ReadAt(uint64_t offset, std::span<std::byte> buffer) override {
    if (offset >= bytes_.size()) return size_t{0};
    const size_t count = std::min<uint64_t>(buffer.size(), bytes_.size() - offset);
    std::memcpy(buffer.data(), bytes_.data() + offset, count);
    return count;
  }
  Status Write(std::span<const std::byte>) override { return MakeError(OwnError::kNotSupported); }
  Result<uint64_t> Length() override { return static_cast<uint64_t>(bytes_.size()); }
  Status Sync() override { return OkStatus(); }
  Status Close() override { return OkStatus(); }

 private:
  const std::string& bytes_;
};

}  // namespace

Result<ProgramImage> ProgramImage::Read(const std::string& path) {
  Result<uint64_t> size = FileSize(path);
  if (!size.ok()) return size.error();
  if (*size > kMaxProgramImage) {
    return PackerError(path + ": el programa pasa de " + std::to_string(kMaxProgramImage >> 20) +
                       " MiB");
  }
  std::ifstream in(Utf8Path(path), std::ios::binary);
  if (!in) return PackerError(path + ": no se puede abrir");
  std::string bytes;
  bytes.reserve(static_cast<size_t>(*size));
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return PackerError(path + ": error al leer");
  if (bytes.size() > kMaxProgramImage) {
    return PackerError(path + ": el programa pasa de " + std::to_string(kMaxProgramImage >> 20) +
                       " MiB");
  }
  return ProgramImage(path, std::make_shared<const std::string>(std::move(bytes)));
}

bool ProgramImage::CarriesPackage() const {
  if (bytes_->size() < static_cast<size_t>(kTrailerSize)) return false;
  ImageFile file(*bytes_);
  Result<PackageTrailer> trailer = ReadPackageTrailer(file, bytes_->size());
  return trailer.ok() && UpperCase(trailer->signature) == UpperCase(std::string(PackageSignature));
}

bool ProgramImage::CarriesInstallerMark() const {
  const std::string mark = InstallerMark();
  return std::search(bytes_->begin(), bytes_->end(),
                     std::boyer_moore_horspool_searcher(mark.begin(), mark.end())) != bytes_->end();
}

bool ProgramImage::IsSigned() const {
  ImageFile file(*bytes_);
  Result<std::optional<AppendedSignature>> signature = FindAppendedSignature(file, bytes_->size());
  return signature.ok() && signature->has_value();
}

Result<uint64_t> ProgramImage::FindElevationSlot() const {
  const std::string pattern =
      ElevationSlot(Elevation::kAsInvoker) + std::string(kAfterElevationSlot);
  const size_t first = bytes_->find(pattern);
  const bool once =
      first != std::string::npos && bytes_->find(pattern, first + 1) == std::string::npos;
  if (!once) {
    return PackerError(path_ +
                       (first == std::string::npos ? " no lleva" : " lleva más de una vez") +
                       " el manifiesto de este instalador con el nivel de ejecución que "
                       "--elevation cambia");
  }
  return static_cast<uint64_t>(first);
}

}  // namespace actualiza
