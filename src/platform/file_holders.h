#ifndef ACTUALIZA_PLATFORM_FILE_HOLDERS_H_
#define ACTUALIZA_PLATFORM_FILE_HOLDERS_H_

#include <functional>
#include <string>
#include <vector>

namespace actualiza {

// The programs that hold the file at `path` open, as a person knows them ("Facturación
// (facturas.exe)"), so that a file that cannot be replaced can say what to close. Empty where
// the system cannot tell (it never can on Linux, where an open file does not stop its
// replacement).
std::vector<std::string> ProgramsHoldingFile(const std::string& path);

// Puts `lookup` in the place of the system's own answer while it lives, for tests. Not to be
// made while a lookup is under way.
class ScopedFileHolders {
 public:
  using Lookup = std::function<std::vector<std::string>(const std::string& path)>;
  explicit ScopedFileHolders(Lookup lookup);
  ~ScopedFileHolders();
  ScopedFileHolders(const ScopedFileHolders&) = delete;
  ScopedFileHolders& operator=(const ScopedFileHolders&) = delete;

 private:
  Lookup previous_;
};

// The system's own answer, behind ProgramsHoldingFile; one implementation per system.
std::vector<std::string> SystemProgramsHoldingFile(const std::string& path);

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_FILE_HOLDERS_H_
