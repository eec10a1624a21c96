#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/file_system.h"
#ifdef _WIN32
#include "platform/win/wide_text.h"
#endif

namespace actualiza {
namespace {

// Paths in the program and its tests are UTF-8 texts, whatever the system's narrow encoding.
std::filesystem::path Utf8Path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8Text(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string MakeUniqueDirectory() {
  std::filesystem::path base = std::filesystem::temp_directory_path();
#ifdef _WIN32
  // No mkdtemp here; create_directory refuses a name already taken, so retry with another.
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate =
        base / ("actualiza-test-" + std::to_string(random() % 1000000000));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) return Utf8Text(candidate);
  }
  throw std::runtime_error("cannot create a temporary directory");
#else
  std::string pattern = Utf8Text(base / "actualiza-test-XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
#endif
}

}  // namespace

TempDir::TempDir() : path_(MakeUniqueDirectory()) {}

TempDir::~TempDir() {
  std::error_code ignored;
  // Make everything removable first: tests leave read-only files behind on purpose.
  for (auto it = std::filesystem::recursive_directory_iterator(Utf8Path(path_), ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(Utf8Path(path_), ignored);
}

std::string TempDir::operator/(const std::string& name) const { return JoinPath(path_, name); }

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(Utf8Path(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(Utf8Path(path), std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

#ifdef _WIN32

namespace {

std::wstring Wide(const std::string& path) {
  std::optional<std::wstring> wide = Utf8ToWide(path);
  if (!wide) throw std::runtime_error("not UTF-8: " + path);
  return *wide;
}

}  // namespace

// The attributes of the entry itself: a link is not followed.
bool PathExists(const std::string& path) {
  return ::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::error_code MakeSymbolicLink(const std::string& target, const std::string& link) {
  const std::wstring wide_link = Wide(link);
  const std::wstring wide_target = Wide(target);
  // Without the privilege, only a system in developer mode makes links, and only when asked
  // with this flag, which older systems refuse as an invalid parameter.
  if (::CreateSymbolicLinkW(wide_link.c_str(), wide_target.c_str(),
                            SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return {};
  }
  DWORD error = ::GetLastError();
  if (error == ERROR_INVALID_PARAMETER) {
    if (::CreateSymbolicLinkW(wide_link.c_str(), wide_target.c_str(), 0)) return {};
    error = ::GetLastError();
  }
  return std::error_code(static_cast<int>(error), std::system_category());
}

bool IsSymbolicLink(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

#else

bool PathExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::symlink_status(Utf8Path(path), error).type() !=
         std::filesystem::file_type::not_found;
}

std::error_code MakeSymbolicLink(const std::string& target, const std::string& link) {
  std::error_code error;
  std::filesystem::create_symlink(Utf8Path(target), Utf8Path(link), error);
  return error;
}

bool IsSymbolicLink(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(Utf8Path(path), error));
}

#endif

std::string NativePath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = kPathSeparator;
  }
  return path;
}

}  // namespace actualiza
