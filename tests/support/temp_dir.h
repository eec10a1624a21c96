#ifndef ACTUALIZA_TESTS_SUPPORT_TEMP_DIR_H_
#define ACTUALIZA_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>
#include <system_error>

namespace actualiza {

// A fresh directory, removed with its content when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + separator + name, formed as the program forms paths (JoinPath).
  std::string operator/(const std::string& name) const;

 private:
  std::string path_;
};

// Whole-file helpers for tests.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// Whether anything stands at `path`; a link counts itself, wherever it leads.
bool PathExists(const std::string& path);

// Makes a symbolic link at `link` that leads to the file `target`; the system's error when it
// makes none. On Windows through the system's own call, which the C++ library there lacks.
std::error_code MakeSymbolicLink(const std::string& target, const std::string& link);
// Whether `path` is a symbolic link (on Windows: any reparse point).
bool IsSymbolicLink(const std::string& path);

// `path`, written with "/", as this system's program forms it: every "/" becomes the separator
// (JoinPath), so one table of paths serves every system.
std::string NativePath(std::string path);

// The slash that is not the separator: to the program an ordinary character of a file name.
#ifdef _WIN32
inline constexpr char kOtherSlash = '/';
#else
inline constexpr char kOtherSlash = '\\';
#endif

// Whether a listing finds a file under its name in other letter case, as on Windows.
#ifdef _WIN32
inline constexpr bool kListingIgnoresCase = true;
#else
inline constexpr bool kListingIgnoresCase = false;
#endif

}  // namespace actualiza

#endif  // ACTUALIZA_TESTS_SUPPORT_TEMP_DIR_H_
