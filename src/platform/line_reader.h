#ifndef ACTUALIZA_PLATFORM_LINE_READER_H_
#define ACTUALIZA_PLATFORM_LINE_READER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace actualiza {

// The longest line that the program reads from a text file it did not write itself (the ledger,
// the settings): far beyond any name, path or date-time they hold, and small enough that a file
// of one endless line costs no memory to speak of.
inline constexpr size_t kMaxTextLine = 1024 * 1024;

// Splits an open file into lines through a buffer, holding at most one line of kMaxTextLine
// bytes. The last line of the file needs no ending. A line longer than kMaxTextLine ends the
// reading, as a failed read does: the lines before it stand, and nothing of it or after it is
// read.
class LineReader {
 public:
  enum class Endings {
    kCr,  // a line ends at CR LF or at a lone CR; a lone LF is part of the line
    kLf,  // a line ends at LF, and a CR just before it is dropped
  };

  LineReader(File& file, Endings endings) : file_(file), endings_(endings), buffer_(kReadChunk) {}

  // The next line without its ending, as bytes. Nothing at the end of the file, once a read has
  // failed, and once a line was too long: a line cut short is not a line.
  std::optional<std::string> Next();
  // The same into `line`, whose storage a caller of many lines reuses: false where Next gives
  // nothing (`line` then holds nothing of use).
  bool Next(std::string& line);

  // The failure of the read that ended the reading, if one did.
  const std::optional<Error>& read_error() const { return read_error_; }

 private:
  static constexpr size_t kReadChunk = 64 * 1024;
  bool Fill();

  File& file_;
  Endings endings_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t size_ = 0;
  uint64_t offset_ = 0;
  bool after_cr_ = false;
  bool at_end_ = false;
  bool failed_ = false;
  std::optional<Error> read_error_;
};

// The value of `key` in `section` of an INI text: section and key names compared ignoring letter
// case, the value taken literally up to the end of its line; an empty text when the section or
// the key is not there, or lies behind a line longer than kMaxTextLine. An error only when
// reading the file fails.
Result<std::string> FindIniValue(File& file, const std::string& section, const std::string& key);

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_LINE_READER_H_
