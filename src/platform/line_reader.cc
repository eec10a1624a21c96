#include "platform/line_reader.h"

#include <cstring>
#include <span>
#include <string_view>

#include "platform/cp1252.h"

namespace actualiza {
namespace {

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

std::optional<std::string> LineReader::Next() {
  std::string line;
  if (!Next(line)) return std::nullopt;
  return line;
}

bool LineReader::Next(std::string& line) {
  line.clear();
  if (failed_) return false;
  bool any = false;
  for (;;) {
    if (pos_ == size_ && !Fill()) break;
    if (after_cr_) {
      after_cr_ = false;
      if (buffer_[pos_] == '\n') {
        ++pos_;
        continue;
      }
    }
    const char* start = buffer_.data() + pos_;
    const size_t available = size_ - pos_;
    const char stop = endings_ == Endings::kCr ? '\r' : '\n';
    const char* end = static_cast<const char*>(std::memchr(start, stop, available));
    if (end == nullptr) end = start + available;
    const size_t length = static_cast<size_t>(end - start);
    if (line.size() + length > kMaxTextLine) {
      failed_ = true;
      line = std::string();
      return false;
    }
    line.append(start, length);
    pos_ += length;
    any = true;
    if (end == start + available) continue;
    ++pos_;
    if (endings_ == Endings::kCr) {
      after_cr_ = true;
    } else if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    return true;
  }
  if (failed_ || !any) return false;
  if (endings_ == Endings::kLf && !line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool LineReader::Fill() {
  if (at_end_ || failed_) return false;
  Result<size_t> n = file_.ReadAt(
      offset_, std::as_writable_bytes(std::span<char>(buffer_.data(), buffer_.size())));
  if (!n.ok()) {
    failed_ = true;
    read_error_ = n.error();
    return false;
  }
  // A short read happens only at the end of the file.
  if (*n < buffer_.size()) at_end_ = true;
  offset_ += *n;
  pos_ = 0;
  size_ = *n;
  return size_ > 0;
}

Result<std::string> FindIniValue(File& file, const std::string& section, const std::string& key) {
  const std::string wanted_section = UpperCase(section);
  const std::string wanted_key = UpperCase(key);
  LineReader reader(file, LineReader::Endings::kLf);
  bool in_section = false;
  while (std::optional<std::string> line = reader.Next()) {
    std::string t = Trim(*line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[' && t.back() == ']') {
      in_section = UpperCase(Trim(std::string_view(t).substr(1, t.size() - 2))) == wanted_section;
      continue;
    }
    if (!in_section) continue;
    size_t eq = line->find('=');
    if (eq == std::string::npos) continue;
    if (UpperCase(Trim(std::string_view(*line).substr(0, eq))) == wanted_key) {
      return line->substr(eq + 1);
    }
  }
  if (reader.read_error()) return *reader.read_error();
  return std::string();
}

}  // namespace actualiza
