#ifndef ACTUALIZA_TOOLS_PACKER_LIB_FIXTURE_H_
#define ACTUALIZA_TOOLS_PACKER_LIB_FIXTURE_H_

// Packages for tests, sound or deliberately damaged, made from files held in memory.
//
//   TempDir dir;
//   Result<Fixture> package = MakeFixture(dir.path(), {{"a.txt", "hola"}, {"b.dll", big}});
//   ASSERT_TRUE(package.ok());
//   // package->program_path is dir/upd.exe (volume 0), package->base_path is dir/upd.
//
//   FixtureOptions options;
//   options.volume_size = 4096;                           // continuation volumes dir/upd1.bak...
//   options.continuation_trailers[1].stamp = 1.0;         // volume 1 with a wrong stamp
//   FixtureFile bad{"c.txt", "x"};
//   bad.raw_data = "not gzip";                            // record data stored as given
//   MakeFixture(dir.path(), {bad}, options);
//
// Nothing is validated: names, counts and fields are written as given, so that tests can
// reproduce any damage. Records follow the order of the files.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "package/package_format.h"
#include "package_writer.h"
#include "platform/error.h"

namespace actualiza {

// The stamp of the bytes 9C 4C 52 ED 91 49 E6 40: 18 December 2024, 13:26:43.
DateTime FixtureStamp();
// 26 October 2024, 11:59 (header digits 261020241159).
DateTime FixtureFileDate();

struct FixtureFile {
  // The entry name and target file name (UTF-8).
  std::string name{};
  // The file's content; the record holds it compressed as one gzip member.
  std::string content{};
  DateTime date = FixtureFileDate();

  // Damage. The record data stored as given instead of the compressed content.
  std::optional<std::string> raw_data{};
  // The record name as stored (code page 1252 bytes) instead of name + ".BAK.gz".
  std::optional<std::string> record_name{};
  // The name length field as written instead of the record name's length (0, 256...).
  std::optional<int32_t> name_length{};
};

struct FixtureOptions {
  // Volume 0 is <directory>/<base_name>.exe; continuation volume n is <directory>/<base_name>n.bak.
  std::string base_name = "upd";
  // The bytes in front of the package.
  std::string program_image = std::string("MZ program image for tests\n");
  std::string system_name = "Sistema";
  // When not empty, field 0 is system_name + "," + previous_settings_name.
  std::string previous_settings_name{};
  std::string directory = "/opt/Sistema";
  // Header field 3 as written: "1", "0", "01", "" ...
  std::string stamp_line_field = "0";
  DateTime stamp = FixtureStamp();
  // The largest volume length, trailer included; 0 writes one volume. Volumes end only where
  // the installer's reader switches; MakeFixture fails when the files cannot be split so.
  uint64_t volume_size = 0;
  int level = kDefaultLevel;
  // Whether a package of continuation volumes carries the publisher's block with their digests;
  // off for packages as earlier writers made them.
  bool publisher_block = true;
  // The publisher's web address and logo picture in the block; empty for none.
  std::string web_address{};
  std::string logo{};

  // Damage.
  // Volume 0's signature (for example in other letter case).
  std::string signature = std::string(PackageSignature);
  // The header block's stamp, to differ from the trailer's.
  std::optional<DateTime> header_stamp{};
  // The whole header text (UTF-8) instead of the one made from the fields above.
  std::optional<std::string> header_text{};
  // Header field 2 as written instead of the number of files.
  std::optional<std::string> file_count_field{};
  // Write records for the first n files only; the header still lists every file.
  std::optional<size_t> records_written{};
  // Trailer fields of continuation volumes (by volume number 1, 2...) to write wrongly.
  std::map<size_t, TrailerOverride> continuation_trailers{};
  // Bytes cut from the end of a volume after writing: {volume number, bytes}.
  std::optional<std::pair<size_t, uint64_t>> truncate{};
};

struct Fixture {
  // Volume 0, <directory>/<base_name>.exe.
  std::string program_path{};
  // <directory>/<base_name>: continuation volume n is base_path + n + ".bak".
  std::string base_path{};
  // Every volume written, volume 0 first.
  std::vector<std::string> volume_paths{};
  DateTime stamp = 0;
  // The position of the first record in volume 0.
  int32_t first_record_pos = 0;
  // The header text as written (UTF-8).
  std::string header_text{};
  // The gzip members as stored, in file order (raw_data where given).
  std::vector<std::string> record_data{};
};

Result<Fixture> MakeFixture(const std::string& directory, const std::vector<FixtureFile>& files,
                            const FixtureOptions& options = {});

// The headers of a small Windows program (32-bit, or 64-bit when `wide`) with room for a
// certificate entry, padded with code bytes to `size` bytes; unsigned.
std::string MinimalWindowsImage(size_t size = 1024, bool wide = false);

// Signs the Windows program at `path` as a signing tool does: zero bytes up to the next multiple
// of 8, then a certificate table of one entry holding `certificate`, and the program's
// certificate entry set to name the table. Returns the table's offset.
Result<uint64_t> AppendTestSignature(const std::string& path,
                                     const std::string& certificate = std::string(1500, 'C'));

// Overwrites the certificate entry of the Windows program at `path` with `offset` and `size`.
Status SetCertificateEntry(const std::string& path, uint32_t offset, uint32_t size);

}  // namespace actualiza

#endif  // ACTUALIZA_TOOLS_PACKER_LIB_FIXTURE_H_
