#ifndef ACTUALIZA_TOOLS_PACKER_LIB_PACKAGE_READER_H_
#define ACTUALIZA_TOOLS_PACKER_LIB_PACKAGE_READER_H_

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "gzip_member.h"
#include "package/package_format.h"
#include "package/publisher_block.h"
#include "package/signed_image.h"
#include "platform/error.h"

namespace actualiza {

// A stretch of record data inside one volume file.
struct DataPiece {
  size_t volume = 0;
  uint64_t offset = 0;  // 0-based byte offset in the volume file
  uint64_t length = 0;
};

struct PackageRecordInfo {
  // The volume that holds the record header, and the header's 0-based offset there.
  size_t volume = 0;
  uint64_t header_offset = 0;
  int32_t name_length = 0;
  // The record name as stored, and decoded from code page 1252.
  std::string name_bytes{};
  std::string name{};
  int32_t data_length = 0;
  // Where the data lies, in order; several pieces when it crosses volume ends.
  std::vector<DataPiece> pieces{};
};

struct PackageVolumeInfo {
  std::string path{};
  // The length as the package reckons it: in a signed volume 0, where the signature begins.
  uint64_t length = 0;
  PackageTrailer trailer{};
  // The SHA-256 of a continuation volume's whole file, when it could be read.
  std::optional<Sha256Digest> digest{};
};

struct PackageEntryInfo {
  std::string name{};
  std::string date_text{};
  // 0 when the date text does not decode.
  DateTime date = 0;
};

// A package as a reader that copies every record finds it, volume by volume: switching volumes
// exactly where the chunk count says so, and noting as a defect every place where that reading
// would take wrong bytes or where a check of the installer would fail.
struct PackageLayout {
  std::vector<PackageVolumeInfo> volumes{};
  // The signature appended behind volume 0 when the installer was signed.
  std::optional<AppendedSignature> signature{};
  HeaderBlock header{};
  // The publisher's block before the header, when volume 0 carries a sound one.
  std::optional<PublisherBlock> publisher{};
  std::string system_name{};
  std::string previous_settings_name{};
  std::string directory{};
  std::string file_count_field{};
  std::string stamp_line_field{};
  std::vector<PackageEntryInfo> entries{};
  std::vector<PackageRecordInfo> records{};
  // Whether volume 0 ends with a trailer whose signature matches, in any letter case.
  bool has_package = false;
  // Whether all the records that the header announces were read.
  bool complete = false;
  // What is wrong, one sentence each. Empty for a sound package.
  std::vector<std::string> defects{};
  // What is unusual but harmless.
  std::vector<std::string> notes{};
};

// Reads the layout of the package appended to `volume0_path` and of its continuation volumes
// beside it. Fails only when volume 0 cannot be read at all; damage is listed in `defects`.
Result<PackageLayout> ReadPackageLayout(const std::string& volume0_path);

// Feeds the stored data of one record to `sink`, piece by piece.
Status ReadRecordData(const PackageLayout& layout, size_t record, const ByteSink& sink);

// A record with its stored data in memory, for tests and small packages.
struct StoredRecord {
  std::string name{};
  std::string data{};
};

// Every record of a package, in package order, with its stored (compressed) data. Fails when the
// layout has defects that stop the records being read.
Result<std::vector<StoredRecord>> ReadBackRecords(const std::string& volume0_path);

// One line per entry in header order for scripts: name, size of the file, date-time
// (DD/MM/AAAA HH:MM), separated by tabs. Fails when the file holds no package or the package has
// defects that stop a record being read or checked.
enum class ListFormat {
  kText,  // one line per file: name, size and date, separated by tabs
  kJson,  // a JSON array of objects {"nombre", "bytes", "fecha"}, one per file
};
Status ListPackage(const std::string& volume0_path, std::ostream& out,
                   ListFormat format = ListFormat::kText);

// `text` as a terminal may show it: control characters and bytes that are not UTF-8 escaped as
// \xNN (\u00NN for the C1 controls), so that no byte taken from a package acts on the terminal.
std::string ShownText(std::string_view text);

// Describes the package at `volume0_path` on `out`: trailer, header fields, entries, volumes and
// records with their sizes, and the check of every gzip member (deflate stream, CRC-32, length).
// Defects go to `out` too. Every byte taken from the package is shown escaped (ShownText), and a
// volume cut short is told as such, with the advice to get it again. Returns the number of
// defects found (0 for a sound package); fails, writing nothing, when volume 0 cannot be read or
// holds no package.
Result<size_t> InspectPackage(const std::string& volume0_path, std::ostream& out);

}  // namespace actualiza

#endif  // ACTUALIZA_TOOLS_PACKER_LIB_PACKAGE_READER_H_
