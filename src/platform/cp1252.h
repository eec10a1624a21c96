#ifndef ACTUALIZA_PLATFORM_CP1252_H_
#define ACTUALIZA_PLATFORM_CP1252_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace actualiza {

// Text in the package and in the ledger is single-byte code page 1252; in memory it is UTF-8.

// Decodes code page 1252 bytes. The five bytes that the code page leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) decode to the control characters of the same number, so that every byte
// string survives a round trip.
std::string Cp1252ToUtf8(std::string_view bytes);
// Cp1252ToUtf8(bytes) appended to `out`: a caller that decodes many names reuses one buffer.
void AppendCp1252AsUtf8(std::string& out, std::string_view bytes);

// Encodes UTF-8 text. A character that the code page cannot hold, and every byte of malformed
// UTF-8, becomes "?".
std::string Utf8ToCp1252(std::string_view text);
// Utf8ToCp1252(text) appended to `out`: a caller that encodes many names reuses one buffer.
void AppendUtf8AsCp1252(std::string& out, std::string_view text);

// Upper-cases UTF-8 text as code page 1252 does: ASCII letters, the accented Latin-1 letters,
// and š, œ, ž, ÿ. Other characters are kept. Used to compare names ignoring letter case.
std::string UpperCase(std::string_view text);
// UpperCase(text) appended to `out`: a caller that upper-cases many names reuses one buffer.
void AppendUpperCase(std::string& out, std::string_view text);

// Whether two names are equal ignoring letter case in the sense of UpperCase.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
// A hash of UpperCase(text): texts equal ignoring letter case hash alike.
size_t HashIgnoringCase(std::string_view text);

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_CP1252_H_
