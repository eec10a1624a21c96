#ifndef ACTUALIZA_CORE_UPDATE_STATE_H_
#define ACTUALIZA_CORE_UPDATE_STATE_H_

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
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
// ledger. Entries are only ever appended, and an entry never moves once it is in the table: the
// entries are kept in blocks of a fixed size, so that a ledger that adds tens of thousands of
// entries to as many package entries copies none of them as the table grows.
class FileTable {
 public:
  FileTable() = default;
  explicit FileTable(int package_entries) {
    for (int i = 0; i < package_entries; ++i) Append(FileEntry());
  }

  // The entry numbered `index`, 1 to LastIndex(); std::out_of_range for any other.
  FileEntry& operator[](int index) {
    const auto [block, at] = Place(index);
    return blocks_[block][at];
  }
  const FileEntry& operator[](int index) const {
    const auto [block, at] = Place(index);
    return blocks_[block][at];
  }
  int LastIndex() const { return count_; }
  void Append(FileEntry entry) {
    if (count_ % kBlock == 0) blocks_.emplace_back().reserve(kBlock);
    blocks_.back().push_back(std::move(entry));
    ++count_;
  }

  bool operator==(const FileTable&) const = default;

 private:
  static constexpr int kBlock = 1024;

  // The block of entry `index` and its place in it.
  std::pair<size_t, size_t> Place(int index) const {
    if (index < 1 || index > count_) throw std::out_of_range("FileTable: no such entry");
    const int i = index - 1;
    return {static_cast<size_t>(i / kBlock), static_cast<size_t>(i % kBlock)};
  }

  std::vector<std::vector<FileEntry>> blocks_;  // each of kBlock entries but the last
  int count_ = 0;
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
  // The person agreed to update from the previous version: in this process, or in the one that
  // restarted this one as administrator, which tells it so.
  bool PreviousVersionAccepted = false;
  actualiza::FileTable FileTable;
};

}  // namespace actualiza

#endif  // ACTUALIZA_CORE_UPDATE_STATE_H_
