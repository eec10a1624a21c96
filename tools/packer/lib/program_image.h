#ifndef ACTUALIZA_TOOLS_PACKER_LIB_PROGRAM_IMAGE_H_
#define ACTUALIZA_TOOLS_PACKER_LIB_PROGRAM_IMAGE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace actualiza {

// The largest program an installer is made from.
inline constexpr uint64_t kMaxProgramImage = 256u << 20;

// The program an installer is made from, read once and never changed afterwards: every check of
// it and the package writer use these very bytes, so what was checked is what is written, and a
// program changed on disk meanwhile changes nothing. Copies share the bytes.
class ProgramImage {
 public:
  // Reads the whole file at `path`, of at most kMaxProgramImage bytes; the error names the path.
  static Result<ProgramImage> Read(const std::string& path);

  const std::string& path() const { return path_; }
  const std::string& bytes() const { return *bytes_; }
  // The bytes, shared, for a writer that holds them beyond this object.
  std::shared_ptr<const std::string> shared_bytes() const { return bytes_; }

  // Whether the image ends with a package's trailer (its signature in any letter case, as the
  // reader takes it): it is an installer already.
  bool CarriesPackage() const;
  // Whether the image holds the installer's mark: it is the installer program.
  bool CarriesInstallerMark() const;
  // Whether a signature is appended to the image, which a package behind it would break.
  bool IsSigned() const;
  // Where the slot of the level that the Windows program's manifest asks for starts: the only
  // place that holds the slot for asInvoker followed by "uiAccess="; an error naming the path when
  // there is none or more than one.
  Result<uint64_t> FindElevationSlot() const;

 private:
  ProgramImage(std::string path, std::shared_ptr<const std::string> bytes)
      : path_(std::move(path)), bytes_(std::move(bytes)) {}

  std::string path_;
  std::shared_ptr<const std::string> bytes_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_TOOLS_PACKER_LIB_PROGRAM_IMAGE_H_
