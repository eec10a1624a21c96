#include "platform/cp1252.h"

#include <array>
#include <cstdint>

namespace actualiza {
namespace {

// Code points of bytes 0x80 to 0x9F; undefined bytes map to the C1 control of the same value.
constexpr std::array<char32_t, 32> kHighTable = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes one UTF-8 character at `i`, advancing it. Returns U+FFFD for malformed input (one byte
// consumed).
char32_t NextCodePoint(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra = 0;
  char32_t c = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, c = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + extra >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    uint8_t b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += extra + 1;
  return c;
}

// The code page byte of `c`, or -1 when the code page has none.
int EncodeChar(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (size_t k = 0; k < kHighTable.size(); ++k) {
    if (kHighTable[k] == c) return static_cast<int>(0x80 + k);
  }
  return -1;
}

// A 7-bit character upper-cased; any other byte as it is.
constexpr uint8_t UpperAscii(uint8_t c) { return c >= 'a' && c <= 'z' ? c - 0x20 : c; }

char32_t UpperChar(char32_t c) {
  if (c < 0x80) return UpperAscii(static_cast<uint8_t>(c));
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  switch (c) {
    case 0x0161: return 0x0160;  // š
    case 0x0153: return 0x0152;  // œ
    case 0x017E: return 0x017D;  // ž
    case 0x00FF: return 0x0178;  // ÿ
    default: return c;
  }
}

// The length of the run of 7-bit characters at the start of `text`. Those read the same in the
// code page and in UTF-8, so the conversions below copy such runs whole: names are mostly made of
// them, and a ledger of many lines converts every name.
size_t AsciiPrefix(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && static_cast<uint8_t>(text[i]) < 0x80) ++i;
  return i;
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  AppendCp1252AsUtf8(out, bytes);
  return out;
}

void AppendCp1252AsUtf8(std::string& out, std::string_view bytes) {
  out.reserve(out.size() + bytes.size());
  while (!bytes.empty()) {
    const size_t plain = AsciiPrefix(bytes);
    out.append(bytes.substr(0, plain));
    bytes.remove_prefix(plain);
    if (bytes.empty()) break;
    uint8_t b = static_cast<uint8_t>(bytes.front());
    AppendUtf8(out, b < 0xA0 ? kHighTable[b - 0x80] : b);
    bytes.remove_prefix(1);
  }
}

std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  AppendUtf8AsCp1252(out, text);
  return out;
}

void AppendUtf8AsCp1252(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t plain = AsciiPrefix(text.substr(i));
    out.append(text.substr(i, plain));
    i += plain;
    if (i == text.size()) break;
    int b = EncodeChar(NextCodePoint(text, i));
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
}

std::string UpperCase(std::string_view text) {
  std::string out;
  AppendUpperCase(out, text);
  return out;
}

void AppendUpperCase(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (const size_t plain = AsciiPrefix(text.substr(i)); plain > 0) {
      const size_t from = out.size();
      out.append(text.substr(i, plain));
      for (size_t k = from; k < out.size(); ++k) {
        out[k] = static_cast<char>(UpperAscii(static_cast<uint8_t>(out[k])));
      }
      i += plain;
      continue;
    }
    size_t start = i;
    char32_t c = NextCodePoint(text, i);
    if (c == 0xFFFD && i == start + 1 && static_cast<uint8_t>(text[start]) >= 0x80) {
      out.push_back(text[start]);  // keep malformed bytes as they are
      continue;
    }
    AppendUtf8(out, UpperChar(c));
  }
}

// Both below walk the 7-bit characters at the start as they are, upper-cased on the way, and
// leave the rest to UpperCase: a 7-bit character is one byte in UTF-8 and upper-cases to one, so
// the rest starts at a character in either text. Names are mostly made of such characters.

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  size_t i = 0;
  for (; i < a.size() && i < b.size(); ++i) {
    const auto x = static_cast<uint8_t>(a[i]);
    const auto y = static_cast<uint8_t>(b[i]);
    if (x >= 0x80 || y >= 0x80) break;
    if (UpperAscii(x) != UpperAscii(y)) return false;
  }
  if (i == a.size() || i == b.size()) return a.size() == b.size();
  return UpperCase(a.substr(i)) == UpperCase(b.substr(i));
}

size_t HashIgnoringCase(std::string_view text) {
  // FNV-1a over the bytes of UpperCase(text).
  uint64_t hash = 0xCBF29CE484222325ull;
  auto add = [&hash](uint8_t c) { hash = (hash ^ c) * 0x100000001B3ull; };
  size_t i = 0;
  for (; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c >= 0x80) break;
    add(UpperAscii(c));
  }
  if (i < text.size()) {
    for (char c : UpperCase(text.substr(i))) add(static_cast<uint8_t>(c));
  }
  return static_cast<size_t>(hash);
}

}  // namespace actualiza
