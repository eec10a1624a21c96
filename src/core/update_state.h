#ifndef ACTUALIZA_CORE_UPDATE_STATE_H_
#define ACTUALIZA_CORE_UPDATE_STATE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "platform/sha256.h"

namespace actualiza {

// One file known to the update.
struct FileEntry {
  // The file's path in TargetDir as the package spells it, parts separated by "\"; compared
  // ignoring letter case.
  std::string Name;
  // The date-time of the package's version (or of a carried-over ledger line); 0 means none.
  DateTime PackageDate = 0;
  // The date-time that the ledger records for the file; 0 when the ledger does not list it.
  DateTime InstalledDate = 0;
  // The ledger records the package's date-time for the file and the file is present.
  bool UpToDate = false;
};

// Entries numbered from 1: the package entries 1 to N, then entries carried over from the
// ledger. Entries are only ever appended.
class FileTable {
 public:
  FileTable() = default;
  explicit FileTable(int package_entries) : entries_(package_entries > 0 ? package_entries : 0) {}

  // The entry numbered `index`, 1 to LastIndex().
  FileEntry& operator[](int index) { return entries_.at(static_cast<size_t>(index) - 1); }
  const FileEntry& operator[](int index) const {
    return entries_.at(static_cast<size_t>(index) - 1);
  }
  int LastIndex() const { return static_cast<int>(entries_.size()); }
  void Append(FileEntry entry) { entries_.push_back(std::move(entry)); }

  bool operator==(const FileTable&) const = default;

 private:
  std::vector<FileEntry> entries_;
};

inline bool operator==(const FileEntry& a, const FileEntry& b) {
  return a.Name == b.Name && a.PackageDate == b.PackageDate && a.InstalledDate == b.InstalledDate &&
         a.UpToDate == b.UpToDate;
}

// The one record of the update that the program carries out. There is one per process; its
// owner hands it to whatever needs it.
struct UpdateState {
  std::string SystemName;
  std::string PreviousSettingsName;
  // Never ends with a separator when start-up or the previous-version step set it; may when the
  // user accepted a directory typed that way.
  std::string TargetDir;
  std::string ProgramFile;
  int16_t FileCount = 0;
  bool WriteStampLine = false;
  DateTime PackageStamp = 0;
  // The program's directory, a separator, and its file name without a ".exe" extension.
  // Continuation volume n is ExeBasePath + n + ".bak".
  std::string ExeBasePath;
  // The program's own file, volume 0 of the package. On Windows it is ExeBasePath + ".exe"; where
  // executables carry no extension it is the file itself.
  std::string ProgramPath;
  // 1-based position in volume 0 of the first file record.
  int32_t FirstRecordPos = 0;
  // The length of volume 0 as the package reckons it: the program file's length, or less when a
  // signature is appended behind the package. 0 until start-up has measured it.
  int64_t Volume0Length = 0;
  // The SHA-256 of each continuation volume, volume 1 first, as the publisher's block in volume 0
  // vouches for them; every volume read must match, and none beyond them exists. Nothing when the
  // package carries no such block, whose volumes are then taken on their trailers alone.
  std::optional<std::vector<Sha256Digest>> VolumeDigests;
  // The web address and logo picture (PNG file bytes) that the publisher's block gives for the
  // welcome page, checked as the block's reader checks them; empty for the built-in ones.
  std::string PublisherAddress;
  std::string PublisherLogo;
  actualiza::FileTable FileTable;
};

}  // namespace actualiza

#endif  // ACTUALIZA_CORE_UPDATE_STATE_H_
