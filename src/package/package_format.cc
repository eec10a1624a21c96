#include "package/package_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/cp1252.h"
#include "platform/text.h"

namespace actualiza {
namespace {

// Characters `first` to `first + count - 1` (0-based) of a UTF-8 text, as far as it has them.
std::string_view Characters(std::string_view text, size_t first, size_t count) {
  size_t begin = CharacterOffset(text, first);
  size_t end = begin + CharacterOffset(text.substr(begin), count);
  return text.substr(begin, end - begin);
}

}  // namespace

Status ReadExactly(File& file, uint64_t offset, std::span<std::byte> buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    Result<size_t> got = file.ReadAt(offset + done, buffer.subspan(done));
    if (!got.ok()) return got.error();
    if (*got == 0) return MakeError(OwnError::kShortRead);
    done += *got;
  }
  return OkStatus();
}

Status ReadExactlyAt(File& file, int64_t offset, std::span<std::byte> buffer) {
  if (offset < 0) return MakeError(OwnError::kBadPosition);
  return ReadExactly(file, static_cast<uint64_t>(offset), buffer);
}

bool HasExeExtension(std::string_view path) {
  constexpr std::string_view kExe = ".exe";
  return path.size() > kExe.size() &&
         EqualsIgnoringCase(path.substr(path.size() - kExe.size()), kExe);
}

std::string VolumeBasePath(std::string_view volume0_path) {
  if (HasExeExtension(volume0_path)) volume0_path.remove_suffix(4);
  return std::string(volume0_path);
}

std::string ContinuationVolumePath(std::string_view base_path, int64_t n) {
  return std::string(base_path) + std::to_string(n) + std::string(kContinuationSuffix);
}

int32_t DecodeInt32(const std::byte* p) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | std::to_integer<uint32_t>(p[i]);
  return static_cast<int32_t>(value);
}

double DecodeDouble(const std::byte* p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | std::to_integer<uint64_t>(p[i]);
  return std::bit_cast<double>(bits);
}

void EncodeInt32(int32_t value, std::string& out) {
  uint32_t bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

void EncodeDouble(double value, std::string& out) {
  uint64_t bits = std::bit_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

Result<PackageTrailer> ReadPackageTrailer(File& volume, uint64_t volume_length) {
  if (volume_length < static_cast<uint64_t>(kTrailerSize)) {
    return MakeError(OwnError::kBadPosition);
  }
  std::array<std::byte, kTrailerSize> bytes;
  Status read = ReadExactly(volume, volume_length - kTrailerSize, bytes);
  if (!read.ok()) return read.error();
  PackageTrailer trailer;
  trailer.position_or_length = DecodeInt32(bytes.data());
  trailer.stamp = DecodeDouble(bytes.data() + 4);
  trailer.signature.assign(reinterpret_cast<const char*>(bytes.data() + 12), kTrailerSize - 12);
  return trailer;
}

std::string EncodeTrailer(int32_t position_or_length, DateTime stamp, std::string_view signature) {
  std::string bytes;
  EncodeInt32(position_or_length, bytes);
  EncodeDouble(stamp, bytes);
  bytes += signature;
  return bytes;
}

Result<HeaderBlock> ReadHeaderBlock(File& volume, uint64_t package_end, int32_t p,
                                    HeaderBlockField& failed) {
  failed = HeaderBlockField::kStamp;
  if (p < 1) return MakeError(OwnError::kBadPosition);
  const uint64_t start = static_cast<uint64_t>(p) - 1;
  if (start + 8 > package_end) return MakeError(OwnError::kShortRead);
  failed = HeaderBlockField::kTextLength;
  if (start + kHeaderBlockFixed > package_end) return MakeError(OwnError::kShortRead);

  // The stamp and the length are read together; a failed read fails the first of them.
  failed = HeaderBlockField::kStamp;
  std::array<std::byte, kHeaderBlockFixed> fixed;
  Status read = ReadExactly(volume, start, fixed);
  if (!read.ok()) return read.error();
  HeaderBlock block;
  block.stamp = DecodeDouble(fixed.data());
  const int32_t text_length = DecodeInt32(fixed.data() + 8);
  failed = HeaderBlockField::kTextSize;
  if (text_length < 0) return MakeError(OwnError::kInvalidArgument);
  // The text length comes from the file; it is checked against the package before anything is
  // allocated for it.
  failed = HeaderBlockField::kText;
  if (start + kHeaderBlockFixed + static_cast<uint64_t>(text_length) > package_end) {
    return MakeError(OwnError::kShortRead);
  }
  failed = HeaderBlockField::kFirstRecordPosition;
  const int64_t first_record_pos =
      static_cast<int64_t>(p) + kHeaderBlockFixed + static_cast<int64_t>(text_length);
  if (first_record_pos > INT32_MAX) return MakeError(OwnError::kOverflow);

  failed = HeaderBlockField::kText;
  std::vector<std::byte> text(static_cast<size_t>(text_length));
  read = ReadExactly(volume, start + kHeaderBlockFixed, text);
  if (!read.ok()) return read.error();
  block.text =
      Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  block.first_record_pos = static_cast<int32_t>(first_record_pos);
  return block;
}

std::string EncodeHeaderBlock(DateTime stamp, std::string_view text) {
  std::string bytes;
  EncodeDouble(stamp, bytes);
  EncodeInt32(static_cast<int32_t>(text.size()), bytes);
  bytes += text;
  return bytes;
}

std::vector<std::string_view> SplitHeaderFields(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t bar = text.find('|', start);
    if (bar == std::string_view::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
}

SystemField ParseSystemField(std::string_view field0) {
  const size_t comma = field0.find(',');
  if (comma == std::string_view::npos) return SystemField{field0, ""};
  return SystemField{field0.substr(0, comma), TrimSpaces(field0.substr(comma + 1))};
}

EntryField ParseEntryField(std::string_view field) {
  const size_t comma = field.find(',');
  if (comma == std::string_view::npos) return EntryField{field, std::nullopt};
  return EntryField{field.substr(0, comma), field.substr(comma + 1)};
}

Result<DateTime> ParseHeaderDate(std::string_view date_text) {
  // Character groups: day, month, year, hour, minute.
  static constexpr std::array<std::array<size_t, 2>, 5> kGroups = {
      {{0, 2}, {2, 2}, {4, 4}, {8, 2}, {10, 2}}};
  std::array<int16_t, 5> values{};
  for (size_t i = 0; i < kGroups.size(); ++i) {
    Result<int16_t> value =
        RoundToInt16(LeadingNumber(Characters(date_text, kGroups[i][0], kGroups[i][1])));
    if (!value.ok()) return value.error();
    values[i] = *value;
  }
  return MakeDateTime(values[2], values[1], values[0], values[3], values[4]);
}

std::string FormatHeaderDate(DateTime date) {
  const CivilTime t = ToCivil(date);
  char text[32];
  std::snprintf(text, sizeof text, "%02d%02d%04d%02d%02d", t.day, t.month, t.year, t.hour,
                t.minute);
  return text;
}

std::string EncodeHeaderText(std::string_view system_name, std::string_view previous_settings_name,
                             std::string_view directory, std::string_view stamp_line_field,
                             const std::vector<std::pair<std::string, DateTime>>& entries) {
  std::string text(system_name);
  if (!previous_settings_name.empty()) {
    text += ',';
    text += previous_settings_name;
  }
  text += '|';
  text += directory;
  text += '|' + std::to_string(entries.size()) + '|';
  text += stamp_line_field;
  for (const auto& [name, date] : entries) text += "|" + name + "," + FormatHeaderDate(date);
  return text;
}

std::string EncodeRecordHeader(int32_t name_length_field, std::string_view name_bytes,
                               int32_t data_length) {
  std::string bytes;
  EncodeInt32(name_length_field, bytes);
  bytes += name_bytes;
  EncodeInt32(data_length, bytes);
  return bytes;
}

std::string RecordTargetName(std::string_view record_name) {
  return WithoutLastCharacters(record_name, kRecordSuffix.size());
}

namespace {

// The length of a name as `units` count it.
size_t NameLength(std::string_view name, NameUnits units) {
  if (units == NameUnits::kUtf8Bytes) return name.size();
  size_t length = 0;
  for (unsigned char c : name) {
    if ((c & 0xC0) != 0x80) length += c >= 0xF0 ? 2 : 1;  // beyond the basic plane: two units
  }
  return length;
}

bool IsDeviceName(std::string_view part) {
  // Windows takes the text before the first "." , without trailing spaces, as the device.
  std::string base = UpperCase(part.substr(0, part.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (base == device) return true;
  }
  if (base.size() >= 4 && (base.starts_with("COM") || base.starts_with("LPT"))) {
    const std::string_view number = std::string_view(base).substr(3);
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "¹" ||
           number == "²" || number == "³";
  }
  return false;
}

// "PROGRA~1.TXT": up to eight characters ending in "~" and digits, and an extension of up to
// three. Where the volume keeps short names such a name may be another file's second name.
bool IsShortNameShape(std::string_view part) {
  const size_t dot = part.find('.');
  const std::string_view base = part.substr(0, dot);
  if (dot != std::string_view::npos) {
    const std::string_view extension = part.substr(dot + 1);
    if (extension.find('.') != std::string_view::npos || CharacterCount(extension) > 3) {
      return false;
    }
  }
  if (CharacterCount(base) > 8) return false;
  const size_t tilde = base.rfind('~');
  if (tilde == std::string_view::npos || tilde + 1 == base.size()) return false;
  return base.find_first_not_of("0123456789", tilde + 1) == std::string_view::npos;
}

}  // namespace

std::vector<std::string_view> TargetNameParts(std::string_view target_name) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t separator = target_name.find(kTargetNameSeparator, start);
    if (separator == std::string_view::npos) {
      parts.push_back(target_name.substr(start));
      return parts;
    }
    parts.push_back(target_name.substr(start, separator - start));
    start = separator + 1;
  }
}

NameFault CheckTargetName(std::string_view target_name, NameUnits units) {
  if (target_name.empty()) return NameFault::kEmpty;
  const std::vector<std::string_view> parts = TargetNameParts(target_name);
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part.empty()) return NameFault::kEmptyPart;
    if (part == "." || part == "..") return NameFault::kDotPart;
    for (char c : part) {
      if (static_cast<unsigned char>(c) < 0x20 ||
          std::string_view("<>:\"/|?*").find(c) != std::string_view::npos) {
        return NameFault::kCharacter;
      }
    }
    if (part.back() == '.' || part.back() == ' ') return NameFault::kTrailingDot;
    if (IsDeviceName(part)) return NameFault::kDeviceName;
    if (IsShortNameShape(part)) return NameFault::kShortName;
    for (std::string_view reserved : kReservedTargetNames) {
      if (EqualsIgnoringCase(part, reserved)) return NameFault::kReservedName;
    }
    const size_t suffix = i + 1 == parts.size() ? kRecordSuffix.size() : 0;
    if (NameLength(part, units) + suffix > kMaxNamePartUnits) return NameFault::kPartTooLong;
  }
  return NameFault::kNone;
}

std::string DescribeNameFault(NameFault fault, std::string_view target_name, NameUnits units) {
  const std::string name = "El nombre \"" + std::string(target_name) + "\" ";
  switch (fault) {
    case NameFault::kNone:
      return "";
    case NameFault::kEmpty:
      return "Hay un nombre de archivo vacío";
    case NameFault::kEmptyPart:
      return name + "tiene una parte vacía (\"\\\" al principio, al final o repetida)";
    case NameFault::kDotPart:
      return name + "tiene una parte \".\" o \"..\", que saldría de la carpeta de destino";
    case NameFault::kCharacter:
      return name +
             "contiene un carácter que los sistemas de archivos no admiten en un nombre "
             "(< > : \" / | ? * o de control); las carpetas se separan con \"\\\"";
    case NameFault::kTrailingDot:
      return name + "tiene una parte que termina en punto o en espacio, que Windows quita";
    case NameFault::kDeviceName:
      return name + "usa un nombre de dispositivo de Windows (CON, PRN, AUX, NUL, COM1, LPT1...)";
    case NameFault::kShortName:
      return name +
             "tiene la forma de un nombre corto de Windows (como \"PROGRA~1\"), que puede "
             "nombrar otro archivo";
    case NameFault::kReservedName:
      return name +
             "es el de un archivo propio del instalador (\"Versión.Dat\", \"Versión.Dat.tmp\" o "
             "\"Versión.Dat.bloqueo\"), en cualquier carpeta y sin distinguir mayúsculas";
    case NameFault::kPartTooLong:
      return name + "tiene una parte demasiado larga: el instalador copia el archivo con " +
             "\".BAK.gz\" detrás, y una parte pasa de 255 " +
             (units == NameUnits::kUtf16Units ? "caracteres UTF-16, el límite de Windows"
                                               : "bytes en UTF-8, el límite de Linux");
  }
  return name + "no es válido";
}

bool IsSafeRecordName(std::string_view record_name, NameUnits units) {
  if (CharacterCount(record_name) <= kRecordSuffix.size()) return false;
  return CheckTargetName(RecordTargetName(record_name), units) == NameFault::kNone;
}

std::optional<NameClash> FindNameClash(const std::vector<std::string>& names) {
  std::unordered_map<std::string, size_t> files;
  std::unordered_map<std::string, size_t> folders;
  files.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    const std::string upper = UpperCase(names[i]);
    auto [it, inserted] = files.emplace(upper, i);
    if (!inserted) return NameClash{i, it->second, NameClash::Kind::kSame};
    for (size_t p = upper.find(kTargetNameSeparator); p != std::string::npos;
         p = upper.find(kTargetNameSeparator, p + 1)) {
      folders.emplace(upper.substr(0, p), i);
    }
  }
  const std::string_view suffixes[] = {".BAK", ".BAK.GZ"};
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    const std::string upper = UpperCase(names[i]);
    if (auto folder = folders.find(upper); folder != folders.end()) {
      return NameClash{std::max(i, folder->second), std::min(i, folder->second),
                       NameClash::Kind::kFolder};
    }
    // The name itself and each of its folders against every file's temporary copies.
    std::vector<size_t> ends = {upper.size()};
    for (size_t p = upper.find(kTargetNameSeparator); p != std::string::npos;
         p = upper.find(kTargetNameSeparator, p + 1)) {
      ends.push_back(p);
    }
    for (size_t end : ends) {
      const std::string_view path = std::string_view(upper).substr(0, end);
      for (std::string_view suffix : suffixes) {
        if (path.size() <= suffix.size() || !path.ends_with(suffix)) continue;
        auto owner = files.find(std::string(path.substr(0, path.size() - suffix.size())));
        if (owner != files.end()) {
          return NameClash{i, owner->second, NameClash::Kind::kTemporaryCopy};
        }
      }
    }
  }
  return std::nullopt;
}

namespace {

// Adds the folders of `name` to `folders` (upper-cased folder path to its spelling and the
// index of the name that first spelled it); returns the index of a name that spelled one of
// them otherwise, if any.
std::optional<size_t> AddFolders(
    std::string_view name, size_t index,
    std::unordered_map<std::string, std::pair<std::string, size_t>>& folders) {
  for (size_t p = name.find(kTargetNameSeparator); p != std::string_view::npos;
       p = name.find(kTargetNameSeparator, p + 1)) {
    const std::string_view folder = name.substr(0, p);
    auto [it, inserted] = folders.emplace(UpperCase(folder), std::pair(std::string(folder), index));
    if (!inserted && it->second.first != folder) return it->second.second;
  }
  return std::nullopt;
}

}  // namespace

std::optional<NameClash> FindFolderSpellingClash(const std::vector<std::string>& names) {
  std::unordered_map<std::string, std::pair<std::string, size_t>> folders;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    if (std::optional<size_t> other = AddFolders(names[i], i, folders)) {
      return NameClash{i, *other, NameClash::Kind::kFolderSpelling};
    }
  }
  return std::nullopt;
}

SpellingRule::SpellingRule(const std::vector<std::string>& entry_names) {
  for (const std::string& name : entry_names) {
    if (name.empty()) continue;
    entries_.emplace(UpperCase(name), name);
    for (size_t p = name.find(kTargetNameSeparator); p != std::string::npos;
         p = name.find(kTargetNameSeparator, p + 1)) {
      folders_.emplace(UpperCase(name.substr(0, p)), name.substr(0, p));
    }
  }
}

SpellingFault SpellingRule::Record(std::string_view target_name) {
  if (auto entry = entries_.find(UpperCase(target_name));
      entry != entries_.end() && entry->second != target_name) {
    return SpellingFault::kEntrySpelling;
  }
  for (size_t p = target_name.find(kTargetNameSeparator); p != std::string_view::npos;
       p = target_name.find(kTargetNameSeparator, p + 1)) {
    const std::string_view folder = target_name.substr(0, p);
    auto [it, inserted] = folders_.emplace(UpperCase(folder), std::string(folder));
    if (!inserted && it->second != folder) return SpellingFault::kFolderSpelling;
  }
  return SpellingFault::kNone;
}

std::string DescribeNameClash(const NameClash& clash, const std::vector<std::string>& names) {
  const std::string one = "\"" + names[clash.index] + "\"";
  const std::string other = "\"" + names[clash.other] + "\"";
  switch (clash.kind) {
    case NameClash::Kind::kSame:
      return "El nombre de archivo " + one + " está repetido: es " + other +
             " sin distinguir mayúsculas";
    case NameClash::Kind::kTemporaryCopy:
      return "El nombre de archivo " + one + " es el nombre temporal que usa " + other +
             " mientras se instala (sin distinguir mayúsculas); cambie uno de los dos";
    case NameClash::Kind::kFolder:
      return "Los nombres " + other + " y " + one +
             " usan el mismo nombre para un archivo y una carpeta (sin distinguir mayúsculas)";
    case NameClash::Kind::kFolderSpelling:
      return "Los nombres " + other + " y " + one +
             " escriben la misma carpeta con otras mayúsculas; escríbala igual en los dos";
  }
  return "";
}

}  // namespace actualiza
