#ifndef ACTUALIZA_TESTS_SUPPORT_TEMP_DIR_H_
#define ACTUALIZA_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>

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
bool PathExists(const std::string& path);

}  // namespace actualiza

#endif  // ACTUALIZA_TESTS_SUPPORT_TEMP_DIR_H_
