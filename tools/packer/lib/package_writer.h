#ifndef ACTUALIZA_TOOLS_PACKER_LIB_PACKAGE_WRITER_H_
#define ACTUALIZA_TOOLS_PACKER_LIB_PACKAGE_WRITER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "gzip_member.h"
#include "package/package_format.h"
#include "package/publisher_block.h"
#include "platform/error.h"
#include "platform/sha256.h"

namespace actualiza {

// Where the installer made from the program at `program_path` is written when `output_path` is
// asked for. A Windows program (a name ending in ".exe") runs only under such a name, and looks
// for its continuation volumes under that name without ".exe"; so its installer keeps the
// extension, added when `output_path` lacks it. Any other program is written at `output_path`.
std::string InstallerPath(const std::string& program_path, const std::string& output_path);

// ---------------------------------------------------------------------------------------------
// Publishing: files compressed and checked.

// Bytes written over the program image's own at `offset`, in the installer's copy of it.
struct ImagePatch {
  uint64_t offset = 0;
  std::string bytes{};
};

// One file to publish.
struct PackageFile {
  // The target file name, UTF-8, without directory.
  std::string name{};
  DateTime date = 0;
  // The file to compress; read as a stream, never whole.
  std::string source_path{};
};

// How far the compression has come; bytes are those of the input files.
struct PackProgress {
  size_t files_done = 0;
  size_t files_total = 0;
  uint64_t bytes_done = 0;
  uint64_t bytes_total = 0;
};

struct PackageOptions {
  std::string system_name{};
  // The settings name of the previous version; empty writes field 0 without a comma.
  std::string previous_settings_name{};
  std::string directory{};
  bool write_stamp_line = false;
  DateTime stamp = 0;
  // The largest length of a volume file, trailer included; 0 writes a single volume.
  uint64_t volume_size = 0;
  int level = kDefaultLevel;
  // Compression threads; 0 uses every core. The output does not depend on it.
  int threads = 0;
  // Records follow the files' order instead of the order the writer picks for splitting.
  bool keep_record_order = false;
  // The installer runs on Windows, whose names are limited in UTF-16 units rather than bytes.
  // WritePackage sets it for a program whose name ends in ".exe".
  bool windows_target = false;
  // The web address and the logo picture (a PNG file's bytes) that the welcome page shows in
  // place of the built-in ones; empty for the built-in ones. Given, they travel in the
  // publisher's block, which a package of one volume then carries too.
  std::string web_address{};
  std::string logo{};
  // Changes to the installer's copy of the program, in increasing order of offset, each within
  // the program and clear of the others (the level its manifest asks for).
  std::vector<ImagePatch> image_patches{};
  // The program image to write in place of the file at the program's path, shared with the
  // caller (the bytes it checked, or a copy given its resources); nothing to copy that file. The
  // file at the program's path still gives the installer its permission bits.
  std::shared_ptr<const std::string> program_image{};
  // Called from the compressing threads, one call at a time, as input is consumed.
  std::function<void(const PackProgress&)> progress{};
};

// What was written.
struct WrittenPackage {
  // Volume 0 first.
  std::vector<std::string> volume_paths{};
  // The record names as stored, decoded, in record order.
  std::vector<std::string> record_names{};
  int32_t first_record_pos = 0;
  // The digests the publisher's block gives for the continuation volumes; empty without a block.
  std::vector<Sha256Digest> volume_digests{};
  // How many records begin in each volume (their record headers lie there), volume 0 first.
  std::vector<size_t> records_begun{};
};

// Checks the header fields and names: a system name without "," or "|", a settings name and a
// directory without "|", fields 0 and 1 at most 32,766 characters, 1 to 32,766 files, names of 1
// to 248 characters without "," "|" ":" or control characters, parts between "\" that the
// installer's name rule accepts, unique ignoring letter case, each folder spelled one way
// (FindFolderSpellings), and every text representable in code page 1252. The installer keeps a
// file's new copy under the name + ".BAK.gz" and then + ".BAK" while it installs it, so no name
// may be another's temporary name (ignoring letter case), and the longer temporary name must fit
// the target system's limit: 255 bytes of UTF-8, or 255 UTF-16 units on Windows.
Status ValidatePackage(const PackageOptions& options, const std::vector<PackageFile>& files);

// Two names of one package whose folders are one folder written in two ways, letter case
// ignored as names are compared ("lib\\a.dll" and "LIB\\b.dll"): the installer makes a folder
// once, and a system whose names keep letter case would not find it under the other spelling.
// `first` and `other` index the two names, in order; the folders are spelled as each gives them,
// up to the first part that differs.
struct FolderSpellings {
  size_t first = 0;
  size_t other = 0;
  std::string first_folder{};
  std::string other_folder{};
};
std::optional<FolderSpellings> FindFolderSpellings(const std::vector<std::string>& names);
// A sentence naming both folders and both names.
std::string DescribeFolderSpellings(const FolderSpellings& spellings,
                                    const std::vector<std::string>& names);

// Validates, compresses the files in parallel (each into its own temporary file beside the
// output), and writes volume 0 at `output_path` from a copy of `program_path` and the
// continuation volumes beside it. Existing volume files of those names are replaced; nothing is
// left behind on failure or interruption.
// `progress`, when given, is called in place of the options' own.
Result<WrittenPackage> WritePackage(const std::string& program_path, const std::string& output_path,
                                    const std::vector<PackageFile>& files,
                                    const PackageOptions& options,
                                    const std::function<void(const PackProgress&)>& progress = {});

// ---------------------------------------------------------------------------------------------
// Raw assembly: everything given as written, no validation. Used by WritePackage and to make
// damaged packages for tests.

// Record data stored unchanged: the bytes in memory, or the whole content of `path` when set.
struct RecordData {
  std::string bytes{};
  std::string path{};
};

struct RawRecord {
  // The record name as stored (code page 1252 bytes).
  std::string name_bytes{};
  // The name length field as written; by default the length of `name_bytes`.
  std::optional<int32_t> name_length_field{};
  RecordData data{};
};

// Trailer fields to write instead of the right ones.
struct TrailerOverride {
  std::optional<int32_t> first_field{};
  std::optional<DateTime> stamp{};
  std::optional<std::string> signature{};
};

struct RawPackage {
  // The program image: `program_image` when set, else the file at `program_path` when set, else
  // `program_bytes`. Volume 0 takes the permission bits of the file at `program_path`.
  std::string program_path{};
  std::shared_ptr<const std::string> program_image{};
  std::string program_bytes{};
  // The header text as stored (code page 1252 bytes).
  std::string header_text{};
  DateTime stamp = 0;
  // The header block's stamp, when it is to differ from the trailers'.
  std::optional<DateTime> header_stamp{};
  std::vector<RawRecord> records{};
  uint64_t volume_size = 0;
  bool keep_record_order = true;
  // By volume number.
  std::map<size_t, TrailerOverride> trailer_overrides{};
  // Whether a package of continuation volumes carries the publisher's block, which vouches for
  // each of them with its SHA-256. A package of one volume carries it only for the publisher's
  // web address or logo. Off only to make packages as earlier writers made them.
  bool publisher_block = true;
  // The publisher's web address and logo for the block (its digests are filled in as the
  // volumes are written); empty for none.
  PublisherBlock identity{};
  // Changes to the program image as it is copied; see PackageOptions.
  std::vector<ImagePatch> image_patches{};
};

// Writes the volumes under temporary names in a scratch folder beside `output_path` and gives
// them their names once all are complete.
Result<WrittenPackage> WriteRawPackage(const std::string& output_path, const RawPackage& package);

// ---------------------------------------------------------------------------------------------
// Interruption and leftovers.

// Asks a running WritePackage or WriteRawPackage to stop: it then fails soon, having removed what
// it wrote. Safe to call from a signal handler.
void RequestInterruption();
bool InterruptionRequested();
// Withdraws a request, for a process that goes on writing packages (tests).
void ClearInterruption();

// Scratch folders are named after the process that made them. Removes, beside `path`, those of
// processes that no longer run (a run that was killed), and returns their paths.
std::vector<std::string> RemoveStaleScratchFolders(const std::string& path);

// The continuation volumes beside `output_path` past the `volume_count` of a package just
// written: what is left of an older package of more volumes, in order.
std::vector<std::string> StaleVolumes(const std::string& output_path, size_t volume_count);

}  // namespace actualiza

#endif  // ACTUALIZA_TOOLS_PACKER_LIB_PACKAGE_WRITER_H_
