#include "platform/win/drive_letter.h"

#include <windows.h>

#include "platform/win/system_error.h"
#include "platform/win/wide_text.h"

namespace actualiza {

DriveLetterMedia::DriveLetterMedia(FileSystem& file_system, std::string root)
    : file_system_(file_system), root_(std::move(root)) {
  if (root_.empty() || (root_.back() != '\\' && root_.back() != '/')) root_ += '\\';
}

namespace {

// While it lives, a drive without a medium makes calls fail with ERROR_NOT_READY instead of
// stopping the program with the system's own "insert a disk" box: the program asks for the disk
// itself.
class QuietDriveErrors {
 public:
  QuietDriveErrors() { ::SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous_); }
  ~QuietDriveErrors() { ::SetThreadErrorMode(previous_, nullptr); }
  QuietDriveErrors(const QuietDriveErrors&) = delete;
  QuietDriveErrors& operator=(const QuietDriveErrors&) = delete;

 private:
  DWORD previous_ = 0;
};

}  // namespace

Result<std::optional<std::string>> DriveLetterMedia::Find(const std::string& name) {
  QuietDriveErrors quiet;
  std::optional<std::wstring> wide_root = Utf8ToWide(root_);
  DWORD attributes = wide_root ? ::GetFileAttributesW(wide_root->c_str()) : INVALID_FILE_ATTRIBUTES;
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DWORD code = wide_root ? ::GetLastError() : ERROR_INVALID_NAME;
    // An empty drive: no medium holds the file.
    if (code == ERROR_NOT_READY) return std::optional<std::string>();
    if (attributes != INVALID_FILE_ATTRIBUTES || code == ERROR_PATH_NOT_FOUND ||
        code == ERROR_FILE_NOT_FOUND || code == ERROR_INVALID_DRIVE || code == ERROR_INVALID_NAME ||
        code == ERROR_BAD_NETPATH) {
      Error error = ErrorFromSystemCode(ERROR_INVALID_DRIVE);
      error.kind = ErrorKind::kBadFileName;
      return error;
    }
    return ErrorFromSystemCode(code);
  }
  std::string path = root_ + name;
  Result<PathKind> kind = file_system_.Probe(path);
  if (!kind.ok()) {
    // The medium was taken out between the two looks.
    if (kind.error().code == ERROR_NOT_READY) return std::optional<std::string>();
    return kind.error();
  }
  if (*kind == PathKind::kFile) return std::optional<std::string>(path);
  return std::optional<std::string>();
}

std::unique_ptr<RemovableDrive> SystemRemovableDrive(FileSystem& file_system) {
  return std::make_unique<DriveLetterMedia>(file_system, "A:\\");
}

}  // namespace actualiza
