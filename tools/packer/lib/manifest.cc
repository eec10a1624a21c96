#include "manifest.h"

namespace actualiza {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The length of the UTF-8 sequence that starts with `lead`, or 0 when no sequence starts so;
// `low` and `high` bound the byte after it, which rules out overlong forms, surrogates and code
// points above U+10FFFF.
size_t SequenceLength(unsigned char lead, unsigned char& low, unsigned char& high) {
  low = 0x80;
  high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    return 4;
  }
  return 0;
}

}  // namespace

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char low = 0;
    unsigned char high = 0;
    const size_t length = SequenceLength(static_cast<unsigned char>(text[i]), low, high);
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto byte = static_cast<unsigned char>(text[i + k]);
      if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

ManifestText ParseManifestText(std::string_view bytes) {
  ManifestText manifest;
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  int number = 0;
  while (!bytes.empty()) {
    ++number;
    const size_t end = bytes.find('\n');
    const std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (line.find('\0') != std::string_view::npos) {
      manifest.problems.push_back(
          {number,
           "tiene bytes nulos: la lista parece guardada en UTF-16 (\"Unicode\"); guárdela "
           "como UTF-8"});
      continue;
    }
    if (!IsUtf8(line)) {
      manifest.problems.push_back(
          {number,
           "no está en UTF-8 (quizá se guardó como ANSI o Windows-1252); guarde la lista "
           "como UTF-8, por ejemplo con \"Guardar como\" y la codificación UTF-8, o con "
           "iconv -f WINDOWS-1252 -t UTF-8"});
      continue;
    }
    const std::string_view text = Trim(line);
    if (text.empty() || text.front() == '#') continue;
    manifest.lines.push_back({number, std::string(text)});
  }
  return manifest;
}

}  // namespace actualiza
