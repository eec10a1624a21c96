#ifndef ACTUALIZA_PACKAGE_PACKAGE_FORMAT_H_
#define ACTUALIZA_PACKAGE_PACKAGE_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/date_time.h"
#include "platform/cp1252.h"
#include "platform/file_system.h"

namespace actualiza {

// The layout of a package appended to the program. All numbers are little-endian; positions are
// 1-based (position 1 is a file's first byte); text is code page 1252 without terminator.

// The 25 bytes that end every volume, compared byte for byte.
inline constexpr std::string_view PackageSignature = "Tarnivel compresor by QZM";
// The trailer: the header block's position or the volume's length (4), the stamp (8), the
// signature.
inline constexpr int kTrailerPositionSize = 4;
inline constexpr int kStampSize = 8;
inline constexpr int kTrailerSize =
    kTrailerPositionSize + kStampSize + static_cast<int>(PackageSignature.size());
static_assert(kTrailerSize == 37);
// The header block's fixed part: the stamp and the text length (4).
inline constexpr int kHeaderBlockFixed = kStampSize + 4;
static_assert(kHeaderBlockFixed == 12);
inline constexpr int kMaxRecordNameLength = 255;
inline constexpr int kMaxFileCount = 32766;
inline constexpr int ChunkSize = 512;
// The suffix of a record name behind the target file name.
inline constexpr std::string_view kRecordSuffix = ".BAK.gz";
// The longest target file name: a record name holds the name and its suffix within the record
// name's limit of 255 bytes.
inline constexpr size_t kMaxTargetNameLength = kMaxRecordNameLength - kRecordSuffix.size();
static_assert(kMaxTargetNameLength == 248);

// Little-endian encoding helpers shared by the reader and the writer.
int32_t DecodeInt32(const std::byte* p);
double DecodeDouble(const std::byte* p);
void EncodeInt32(int32_t value, std::string& out);
void EncodeDouble(double value, std::string& out);

// Reads exactly `buffer.size()` bytes at the 0-based `offset`; reaching the end of the file
// first fails with kShortRead.
Status ReadExactly(File& file, uint64_t offset, std::span<std::byte> buffer);

// ReadExactly at an offset that a damaged package may have made negative, which fails with
// kBadPosition.
Status ReadExactlyAt(File& file, int64_t offset, std::span<std::byte> buffer);

// ---------------------------------------------------------------------------------------------
// Volumes. Volume 0 is the program file; continuation volume n (1, 2, ...) lies beside it, named
// after the program's path without ".exe", the number and ".bak".

inline constexpr std::string_view kContinuationSuffix = ".bak";

// Whether a path ends in ".exe", in any letter case, behind at least one other character.
bool HasExeExtension(std::string_view path);

// The path the continuation volumes are named after: the program's path without its ".exe".
std::string VolumeBasePath(std::string_view volume0_path);

// The path of continuation volume `n` (n >= 1) of the volumes named after `base_path`.
std::string ContinuationVolumePath(std::string_view base_path, int64_t n);

// ---------------------------------------------------------------------------------------------
// The trailer: the last 37 bytes of every volume.

struct PackageTrailer {
  // In volume 0 the position of the header block; in a continuation volume its own length.
  int32_t position_or_length = 0;
  DateTime stamp = 0;
  // The 25 signature bytes as read (code page 1252, not decoded).
  std::string signature;
};

// Reads the trailer of an open volume whose length is `volume_length`. Judges nothing. Fails when
// the volume is shorter than the trailer (its position would be below 1).
Result<PackageTrailer> ReadPackageTrailer(File& volume, uint64_t volume_length);

// The trailer's bytes: the position or length, the stamp and the signature as given.
std::string EncodeTrailer(int32_t position_or_length, DateTime stamp, std::string_view signature);

// ---------------------------------------------------------------------------------------------
// The header block of volume 0: the stamp (8), the text length (4) and the header text.

struct HeaderBlock {
  DateTime stamp = 0;
  // The header text, decoded from code page 1252.
  std::string text;
  // P + 12 + T: the position of the first file record.
  int32_t first_record_pos = 0;
};

// The part of the header block a failed reading could not take.
enum class HeaderBlockField {
  kStamp,                // the block's position, or its stamp, is not in the package
  kTextLength,           // the text length is not in the package
  kTextSize,             // the text length is negative
  kText,                 // the text runs past the package, or cannot be read
  kFirstRecordPosition,  // the position behind the text passes 32 bits
};

// Reads the header block at position `p` of volume 0, whose package ends at `package_end` (the
// file's length, less a signature behind the package). On failure `failed` names the part that
// could not be taken; nothing is allocated for a text that the package cannot hold.
Result<HeaderBlock> ReadHeaderBlock(File& volume, uint64_t package_end, int32_t p,
                                    HeaderBlockField& failed);

// The header block's bytes for a text in code page 1252.
std::string EncodeHeaderBlock(DateTime stamp, std::string_view text);

// ---------------------------------------------------------------------------------------------
// The header text: fields separated by "|". Field 0 is the system's name, with the previous
// version's settings name after a comma; field 1 the usual directory; field 2 the number of
// files; field 3 "1" when the ledger gets a stamp line; every further field an entry, a file name
// and, after its first comma, its date as DDMMYYYYhhmm.

inline constexpr size_t kFirstEntryField = 4;

// The fields of a header text, in order; a text without "|" is one field.
std::vector<std::string_view> SplitHeaderFields(std::string_view text);

// Field 0 taken apart: the system's name, and the previous version's settings name without
// surrounding spaces (empty when the field holds no comma).
struct SystemField {
  std::string_view system_name;
  std::string previous_settings_name;
};
SystemField ParseSystemField(std::string_view field0);

// An entry field taken apart at its first comma; `date_text` is empty when there is no comma.
struct EntryField {
  std::string_view name;
  std::optional<std::string_view> date_text;
};
EntryField ParseEntryField(std::string_view field);

// The date-time of an entry's date text (the text after its first comma): day 1-2, month 3-4,
// year 5-8, hour 9-10, minute 11-12; characters after the twelfth are ignored.
Result<DateTime> ParseHeaderDate(std::string_view date_text);

// An entry's date text: DDMMYYYYhhmm, to the nearest minute.
std::string FormatHeaderDate(DateTime date);

// The header text (UTF-8) of a package whose entries are `entries` (name and date), in order.
std::string EncodeHeaderText(std::string_view system_name, std::string_view previous_settings_name,
                             std::string_view directory, std::string_view stamp_line_field,
                             const std::vector<std::pair<std::string, DateTime>>& entries);

// ---------------------------------------------------------------------------------------------
// A file record: the name length (4), the record name (code page 1252), the data length (4),
// then the gzip data. A record header lies whole in one volume, before its trailer; its data may
// continue in the next volumes.

inline constexpr int64_t kRecordNumberSize = 4;
// The smallest record header: the two numbers and a one-byte name.
inline constexpr int64_t kMinRecordHeaderSize = 2 * kRecordNumberSize + 1;

inline constexpr int64_t RecordHeaderSize(int64_t name_length) {
  return 2 * kRecordNumberSize + name_length;
}
static_assert(RecordHeaderSize(1) == kMinRecordHeaderSize);
static_assert(RecordHeaderSize(kMaxRecordNameLength) == 263);

// The installed file's name of a record name: the name without its last seven characters (the
// ".BAK.gz" suffix, which is not verified). Empty when the name has seven characters or fewer.
std::string RecordTargetName(std::string_view record_name);

// A target name is a relative path: one or more parts separated by "\" (the last names the file,
// the others folders inside the target directory), spelled as the package spells it. The
// installer and the packaging tool hold every name to this one rule, part by part:
// - no empty part (so no leading, trailing or doubled "\"), and no part "." or "..";
// - none of the characters < > : " / | ? * nor control characters (so no drive and no stream);
// - no part that ends in "." or " " (Windows would drop them and name another file), none that
//   is a device name (CON, NUL, COM1, LPT1... with any extension), none shaped like a Windows
//   short name ("PROGRA~1.TXT"), which may name another file;
// - no part that is the name of one of the installer's own files in the target directory
//   (kReservedTargetNames), in any letter case;
// - each part within kMaxNamePartUnits counted in `units`, the last one with its temporary
//   copy's suffix ".BAK.gz".
// Letter case is not judged here: FindNameClash compares the names of one package.
enum class NameFault {
  kNone,
  kEmpty,         // no name at all
  kEmptyPart,     // "\" at the start, at the end or doubled
  kDotPart,       // a part "." or ".."
  kCharacter,     // a character the file systems refuse
  kTrailingDot,   // a part ending in "." or " "
  kDeviceName,    // a part that names a device
  kShortName,     // a part shaped like a short name
  kReservedName,  // the name of one of the installer's own files
  kPartTooLong,   // a part longer than the system's name limit
};

// The names the installer itself uses in the target directory: the ledger, its temporary copy
// and the lock file that holds the directory for a run where the system cannot lock it.
inline constexpr std::string_view kReservedTargetNames[] = {"Versión.Dat", "Versión.Dat.tmp",
                                                            "Versión.Dat.bloqueo"};

inline constexpr char kTargetNameSeparator = '\\';

NameFault CheckTargetName(std::string_view target_name, NameUnits units = kNativeNameUnits);

// A Spanish sentence that names the entry `target_name` and says why it is refused, lengths as
// `units` count them; empty for kNone. For the packaging tool's messages.
std::string DescribeNameFault(NameFault fault, std::string_view target_name,
                              NameUnits units = kNativeNameUnits);

// Whether a record name yields a target name (RecordTargetName) that CheckTargetName accepts,
// counted in `units`: every name it yields stays inside the target directory.
bool IsSafeRecordName(std::string_view record_name, NameUnits units = kNativeNameUnits);

// The parts of a target name, in order.
std::vector<std::string_view> TargetNameParts(std::string_view target_name);

// Two names of one package that cannot both be installed, letter case ignored as names are
// compared: the same name twice; a name that is another's temporary copy (the name followed by
// ".BAK" or ".BAK.gz"), which installing the other would clear; a name that is a folder of
// another ("lib" and "lib\a.dll"), or another's temporary copy used as a folder.
struct NameClash {
  size_t index = 0;  // the later name of the two in `names`
  size_t other = 0;
  enum class Kind { kSame, kTemporaryCopy, kFolder, kFolderSpelling } kind = Kind::kSame;
};
// Empty names take no part.
std::optional<NameClash> FindNameClash(const std::vector<std::string>& names);

// Two names of one package that spell one folder in two ways ("lib\\a.dll" and "LIB\\b.dll",
// also "ü" and "Ü"): on a file system that tells letter case apart they would make two folders,
// where the names are compared as one. Kind kFolderSpelling; empty names take no part.
std::optional<NameClash> FindFolderSpellingClash(const std::vector<std::string>& names);

// One spelling per package, judged record by record as a reader meets them: a record's target
// name that equals an entry's name ignoring letter case is that name byte for byte (the ledger
// records the entry's spelling), and every folder of a name is spelled as the entries and the
// records met before spell it.
enum class SpellingFault { kNone, kEntrySpelling, kFolderSpelling };
class SpellingRule {
 public:
  SpellingRule() = default;
  // The package's entries, whose spellings every record must keep; empty names take no part.
  explicit SpellingRule(const std::vector<std::string>& entry_names);

  // Judges the target name of the next record, then remembers its folders' spellings.
  SpellingFault Record(std::string_view target_name);

 private:
  // Each known name and folder, upper-cased, with its spelling.
  std::unordered_map<std::string, std::string> entries_;
  std::unordered_map<std::string, std::string> folders_;
};

// A Spanish sentence naming both entries of a clash of `names`.
std::string DescribeNameClash(const NameClash& clash, const std::vector<std::string>& names);

// The record header's fields as read; the name undecoded.
struct RecordHeaderFields {
  int32_t name_length = 0;
  std::string name_bytes;
  int32_t data_length = 0;
};

// What stopped the decoding of a record header.
enum class RecordFault {
  kNone,
  kNoRoom,      // the header cannot lie whole before the volume's trailer
  kNameLength,  // the name length is outside 1 to 255
  kUnsafeName,  // the name would leave the target directory (checked only when asked)
  kDataLength,  // the data length is negative
  kUnread,      // `read` could not give the bytes; its caller knows why
};

enum class NameCheck { kNone, kSafe };

// Decodes one record header that starts `room` bytes before its volume's trailer. `read` fills
// its buffer with the next bytes of the volume, moving on behind them, and returns whether it
// could: the numbers and the name are read in that order, three reads, each only once the
// fields before it were found sound.
template <typename ReadNext>
RecordFault DecodeRecordHeader(int64_t room, ReadNext&& read, RecordHeaderFields& header,
                               NameCheck check = NameCheck::kNone) {
  header = RecordHeaderFields();
  if (room < kMinRecordHeaderSize) return RecordFault::kNoRoom;
  std::byte number[kRecordNumberSize];
  if (!read(std::span<std::byte>(number))) return RecordFault::kUnread;
  header.name_length = DecodeInt32(number);
  if (header.name_length < 1 || header.name_length > kMaxRecordNameLength) {
    return RecordFault::kNameLength;
  }
  if (room < RecordHeaderSize(header.name_length)) return RecordFault::kNoRoom;
  header.name_bytes.resize(static_cast<size_t>(header.name_length));
  if (!read(std::as_writable_bytes(std::span<char>(header.name_bytes)))) {
    return RecordFault::kUnread;
  }
  if (check == NameCheck::kSafe && !IsSafeRecordName(Cp1252ToUtf8(header.name_bytes))) {
    return RecordFault::kUnsafeName;
  }
  if (!read(std::span<std::byte>(number))) return RecordFault::kUnread;
  header.data_length = DecodeInt32(number);
  // A negative length would move a reader back over records already read.
  if (header.data_length < 0) return RecordFault::kDataLength;
  return RecordFault::kNone;
}

// A record header's bytes. `name_length_field` is the name's length in all but damaged test
// packages.
std::string EncodeRecordHeader(int32_t name_length_field, std::string_view name_bytes,
                               int32_t data_length);

}  // namespace actualiza

#endif  // ACTUALIZA_PACKAGE_PACKAGE_FORMAT_H_
