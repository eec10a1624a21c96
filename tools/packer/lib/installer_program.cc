#include "installer_program.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>

#include "file_util.h"
#include "package/installer_mark.h"

namespace actualiza {

std::string InstallerMark() {
  std::string mark;
  for (const unsigned char byte : InvertedInstallerMark()) {
    mark.push_back(static_cast<char>(static_cast<unsigned char>(~byte)));
  }
  return mark;
}

Result<bool> CarriesInstallerMark(const std::string& path) {
  const std::string mark = InstallerMark();
  const std::boyer_moore_horspool_searcher searcher(mark.begin(), mark.end());

  std::ifstream in(Utf8Path(path), std::ios::binary);
  if (!in) return PackerError(path + ": no se puede abrir");
  // Each piece is searched behind the last bytes of the one before, so that a mark split
  // between two pieces is found too.
  constexpr size_t kPiece = 1 << 20;
  const size_t kept = mark.size() - 1;
  std::unique_ptr<char[]> buffer(new char[kept + kPiece]);
  size_t held = 0;
  while (in) {
    in.read(buffer.get() + held, kPiece);
    const size_t end = held + static_cast<size_t>(in.gcount());
    if (std::search(buffer.get(), buffer.get() + end, searcher) != buffer.get() + end) return true;
    held = std::min(end, kept);
    std::memmove(buffer.get(), buffer.get() + end - held, held);
  }
  if (in.bad()) return PackerError(path + ": error al leer");
  return false;
}

}  // namespace actualiza
