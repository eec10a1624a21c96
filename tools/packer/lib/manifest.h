#ifndef ACTUALIZA_TOOLS_PACKER_LIB_MANIFEST_H_
#define ACTUALIZA_TOOLS_PACKER_LIB_MANIFEST_H_

#include <string>
#include <string_view>
#include <vector>

namespace actualiza {

// One line of a manifest that names a file: its text without surrounding blanks, and its number
// as an editor shows it (every line counts, comments and blank lines included, from 1).
struct ManifestLine {
  int number = 0;
  std::string text;
};

// A line the manifest reader cannot take, with the reason in the tool's words.
struct ManifestProblem {
  int number = 0;
  std::string reason;
};

struct ManifestText {
  std::vector<ManifestLine> lines;
  std::vector<ManifestProblem> problems;
};

// Takes a manifest apart: UTF-8 text, one file a line, ended by LF or CR LF; blank lines and
// lines starting with "#" are skipped; a byte-order mark before the first line is skipped too
// (editors on Windows write one). A line that is not UTF-8, or that holds a NUL byte, is a
// problem and names no file. Never fails as a whole: every problem is listed.
ManifestText ParseManifestText(std::string_view bytes);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsUtf8(std::string_view text);

}  // namespace actualiza

#endif  // ACTUALIZA_TOOLS_PACKER_LIB_MANIFEST_H_
