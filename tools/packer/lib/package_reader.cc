#include "package_reader.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <unordered_map>

#include "file_util.h"
#include "package/package_stream.h"
#include "package/signed_image.h"
#include "package/volume_chain.h"
#include "package_writer.h"
#include "platform/cp1252.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "program_manifest.h"
#include "program_resources.h"

namespace actualiza {
namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// What a volume without its end is, and what to do about it.
constexpr char kCutShort[] =
    "está incompleto (cortado al copiarlo o al descargarlo); consígalo de nuevo";

// The length of the UTF-8 sequence that starts at `text[i]`, or 0 when none does.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Text as the terminal may show it: control characters (C0, DEL and C1) and bytes that are not
// UTF-8 are written as \xNN or \u00NN, so that no byte taken from a volume reaches the terminal
// as one of its commands. With `keep_lines`, line breaks stay.
std::string Shown(std::string_view text, bool keep_lines) {
  std::string out;
  out.reserve(text.size());
  char escaped[8];
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t length = Utf8SequenceLength(text, i);
    if (length == 0 || (c < 0x20 && !(keep_lines && c == '\n')) || c == 0x7F) {
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(c));
      out += escaped;
      ++i;
      continue;
    }
    const unsigned char next = length == 2 ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(next));
      out += escaped;
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace

std::string ShownText(std::string_view text) { return Shown(text, false); }

namespace {

std::string Quoted(const std::string& text) {
  // Appended piece by piece: GCC's -Wrestrict misjudges "\"" + a returned string at -O3.
  std::string quoted = "\"";
  quoted += ShownText(text);
  quoted += '"';
  return quoted;
}

// A JSON string of UTF-8 text: quotes, backslashes and control characters escaped.
std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      json += escaped;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

std::string StampText(DateTime stamp) {
  char number[64];
  std::snprintf(number, sizeof number, "%.10f", stamp);
  return FormatGeneralDate(stamp) + " (" + number + ")";
}

// The walk over the records of a package, as a reader that copies every record does it: the
// volume chain of the installer, with the old reader's count of copied chunks beside it, so that
// a package that the two would read differently is reported.
class Walker final : public ChainHost {
 public:
  Walker(PackageLayout& layout, std::string base)
      : layout_(layout), base_(std::move(base)), chain_(*this, ChainOptions()) {}

  bool OpenVolume0(const std::string& path) {
    Result<std::unique_ptr<File>> file = SystemFileSystem().OpenRead(path);
    if (!file.ok()) {
      error_ = PackerError(path + ": " + file.error().description);
      return false;
    }
    file_ = std::move(*file);
    Result<uint64_t> length = file_->Length();
    if (!length.ok()) {
      error_ = PackerError(path + ": " + length.error().description);
      return false;
    }
    file_length_ = *length;
    // A signed program carries its signature behind the package; the package ends before it.
    Result<std::optional<AppendedSignature>> signature =
        FindAppendedSignature(*file_, file_length_);
    if (!signature.ok()) {
      error_ = PackerError(path + ": " + signature.error().description);
      return false;
    }
    if (*signature) {
      layout_.signature = *signature;
      file_length_ = (*signature)->content_end;
    }
    return true;
  }

  const std::optional<Error>& error() const { return error_; }

  // Reads the trailer and header of volume 0; false when the records cannot be looked for.
  bool ReadHead(const std::string& path) {
    if (file_length_ < static_cast<uint64_t>(kTrailerSize)) {
      Defect("el volumen 0 mide " + std::to_string(file_length_) + " bytes, menos que un trailer");
      return false;
    }
    Result<PackageTrailer> trailer = ReadPackageTrailer(*file_, file_length_);
    if (!trailer.ok()) {
      Defect("no se puede leer el trailer del volumen 0: " + trailer.error().description);
      return false;
    }
    layout_.volumes.push_back(PackageVolumeInfo{path, file_length_, *trailer, std::nullopt});
    stamp_ = trailer->stamp;
    layout_.has_package = UpperCase(trailer->signature) == UpperCase(std::string(PackageSignature));
    if (layout_.has_package && trailer->signature != PackageSignature) {
      Defect("la firma del volumen 0 difiere en mayúsculas de la del paquete");
    }
    if (file_length_ > static_cast<uint64_t>(kInt32Max)) {
      Defect("el volumen 0 pasa de 2.147.483.647 bytes");
    }
    HeaderBlockField failed_part = HeaderBlockField::kStamp;
    Result<HeaderBlock> header =
        ReadHeaderBlock(*file_, file_length_, trailer->position_or_length, failed_part);
    if (!header.ok()) {
      Defect("no se puede leer la cabecera en la posición " +
             std::to_string(trailer->position_or_length) + ": " + header.error().description);
      return false;
    }
    layout_.header = *header;
    Result<PublisherBlockLookup> publisher =
        ReadPublisherBlock(*file_, trailer->position_or_length);
    if (!publisher.ok()) {
      Defect("no se puede leer el bloque del publicador: " + publisher.error().description);
    } else if (publisher->kind == PublisherBlockLookup::Kind::kDamaged) {
      Defect(publisher->problem);
    } else if (publisher->kind == PublisherBlockLookup::Kind::kPresent) {
      layout_.publisher = publisher->block;
    }
    if (header->stamp != trailer->stamp) {
      Defect("el sello de la cabecera (" + StampText(header->stamp) +
             ") difiere del sello del trailer (" + StampText(trailer->stamp) + ")");
    }
    return ParseHeaderText(header->text);
  }

  void ReadRecords() {
    volume_length_ = static_cast<int64_t>(file_length_);
    tracked_ = layout_.header.first_record_pos;
    ChainOptions options;
    options.stamp = stamp_;
    options.digest_every_volume = true;
    if (layout_.publisher) options.digests = &layout_.publisher->volume_digests;
    chain_.StartVolume0(options, std::move(file_), static_cast<int64_t>(file_length_),
                        static_cast<int64_t>(layout_.header.first_record_pos) - 1);
    bool read_all = true;
    for (int k = 1; k <= file_count_ && read_all; ++k) read_all = ReadRecord(k);
    // The last volume reached is read to its end, for its digest.
    const size_t last = volume_;
    if (chain_.HasVolume() && chain_.FinishVolume() == ChainStep::kStop && read_error_) {
      Defect("no se puede leer el volumen " + std::to_string(last) + ": " +
             read_error_->description);
    }
    const std::vector<std::optional<Sha256Digest>>& digests = chain_.Digests();
    for (size_t v = 1; v < layout_.volumes.size() && v <= digests.size(); ++v) {
      layout_.volumes[v].digest = digests[v - 1];
    }
    if (!read_all) return;
    layout_.complete = true;
    if (layout_.publisher && layout_.publisher->volume_digests.size() != volume_) {
      Defect("el bloque del publicador da la huella de " +
             std::to_string(layout_.publisher->volume_digests.size()) +
             " volumen(es) de continuación y el paquete tiene " + std::to_string(volume_));
    }
    const uint64_t gap = TrailerStart() - position();
    if (gap > 0) {
      Note(std::to_string(gap) + " bytes entre el último registro y el trailer del volumen " +
           std::to_string(volume_));
    }
    const std::string next = ContinuationVolumePath(base_, volume_ + 1);
    std::error_code ignored;
    if (std::filesystem::exists(Utf8Path(next), ignored)) {
      Note(next + " existe pero no forma parte del paquete");
    }
  }

 private:
  void Defect(const std::string& text) { layout_.defects.push_back(text); }
  void Note(const std::string& text) { layout_.notes.push_back(text); }
  uint64_t TrailerStart() const { return static_cast<uint64_t>(chain_.DataEnd()); }
  uint64_t position() const { return static_cast<uint64_t>(chain_.Offset()); }

  ChainRead Read(File* volume, int64_t offset, std::span<std::byte> buffer) override {
    if (volume == nullptr) return ChainRead::kFailed;
    Status read = ReadExactlyAt(*volume, offset, buffer);
    if (read.ok()) return ChainRead::kRead;
    read_error_ = read.error();
    return ChainRead::kFailed;
  }

  ChainRead OpenVolume(int n, std::unique_ptr<File>& volume,
                       std::optional<int64_t>& length) override {
    volume.reset();
    volume_ = static_cast<size_t>(n);
    const std::string path = ContinuationVolumePath(base_, n);
    Result<std::unique_ptr<File>> file = SystemFileSystem().OpenRead(path);
    if (!file.ok()) {
      // The names follow volume 0's own: a renamed installer looks for volumes of its new name.
      Defect("falta el volumen " + std::to_string(n) + ": se buscó " + Quoted(path) +
             " junto al programa (" + file.error().description + "), y el instalador lo pediría " +
             "como " + Quoted(GetFileNom(base_ + std::to_string(n)) + ".bak") +
             " en un medio extraíble");
      return ChainRead::kFailed;
    }
    volume = std::move(*file);
    Result<uint64_t> measured = volume->Length();
    if (!measured.ok()) {
      Defect("no se puede medir el " + VolumeText(n) + ": " + measured.error().description);
      return ChainRead::kFailed;
    }
    length = static_cast<int64_t>(*measured);
    layout_.volumes.push_back(PackageVolumeInfo{path, *measured, PackageTrailer{}, std::nullopt});
    return ChainRead::kRead;
  }

  bool Damaged(const VolumeDamage& damage) override {
    const std::string name = VolumeText(damage.volume);
    if (damage.trailer && !layout_.volumes.empty()) {
      layout_.volumes.back().trailer = *damage.trailer;
    }
    switch (damage.fault) {
      case VolumeFault::kShort:
        Defect("el " + name + " mide " + std::to_string(damage.file_length) +
               " bytes, menos que un trailer: " + kCutShort);
        return false;
      case VolumeFault::kUnreadTrailer:
        Defect("no se puede leer el trailer del " + name +
               (read_error_ ? ": " + read_error_->description : std::string()));
        return false;
      case VolumeFault::kTrailer: {
        const PackageTrailer& trailer = *damage.trailer;
        if (UpperCase(trailer.signature) != UpperCase(std::string(PackageSignature))) {
          // No trailer at all where one must be: the volume was cut short.
          Defect("falta el trailer del " + name + ": " + kCutShort);
          return false;
        }
        if (trailer.signature != PackageSignature) {
          Defect("la firma del " + name + " difiere en mayúsculas de la del paquete");
        }
        if (static_cast<int64_t>(trailer.position_or_length) != damage.file_length) {
          Defect("el trailer del " + name + " dice " + std::to_string(trailer.position_or_length) +
                 " bytes y el archivo mide " + std::to_string(damage.file_length));
        }
        if (trailer.stamp != stamp_) {
          Defect("el sello del " + name + " (" + StampText(trailer.stamp) +
                 ") difiere del sello del paquete");
        }
        return false;
      }
      case VolumeFault::kNotListed:
        Defect("el bloque del publicador no da la huella del " + name);
        return false;
      case VolumeFault::kDigest: {
        const size_t n = static_cast<size_t>(damage.volume);
        const std::vector<Sha256Digest>& vouched = layout_.publisher->volume_digests;
        if (!damage.digest) {
          Defect("no se puede leer el " + name + " entero para comprobar su huella");
        } else {
          Defect("el " + name + " no es el que firmó el publicador: su SHA-256 es " +
                 Sha256Hex(*damage.digest) + " y el bloque del publicador da " +
                 Sha256Hex(vouched[n - 1]));
        }
        // The records it holds are still described.
        return true;
      }
    }
    return false;
  }

  std::string VolumeText(int n) const {
    return "volumen " + std::to_string(n) + " (" + ShownText(ContinuationVolumePath(base_, n)) +
           ")";
  }

  bool ParseHeaderText(const std::string& text) {
    const std::vector<std::string_view> fields = SplitHeaderFields(text);
    if (fields.size() < kFirstEntryField) {
      Defect("la cabecera tiene " + std::to_string(fields.size()) + " campos, menos de 4");
      return false;
    }
    SystemField system = ParseSystemField(fields[0]);
    layout_.system_name = std::string(system.system_name);
    layout_.previous_settings_name = std::move(system.previous_settings_name);
    layout_.directory = std::string(fields[1]);
    layout_.file_count_field = std::string(fields[2]);
    layout_.stamp_line_field = std::string(fields[3]);
    for (size_t i = kFirstEntryField; i < fields.size(); ++i) {
      const EntryField field = ParseEntryField(fields[i]);
      PackageEntryInfo entry;
      entry.name = std::string(field.name);
      if (!field.date_text) {
        Defect("la entrada " + std::to_string(i - kFirstEntryField + 1) + " (" +
               Quoted(std::string(fields[i])) + ") no tiene coma");
      } else {
        entry.date_text = std::string(*field.date_text);
        Result<DateTime> date = ParseHeaderDate(entry.date_text);
        if (date.ok()) {
          entry.date = *date;
        } else {
          Defect("la fecha de la entrada " + Quoted(entry.name) + " no es válida");
        }
      }
      layout_.entries.push_back(std::move(entry));
    }
    Result<int16_t> count = RoundToInt16(LeadingNumber(layout_.file_count_field));
    if (!count.ok() || *count < 1) {
      Defect("el número de archivos " + Quoted(layout_.file_count_field) + " no es válido");
      return false;
    }
    file_count_ = *count;
    if (layout_.entries.size() != static_cast<size_t>(file_count_)) {
      Defect("la cabecera anuncia " + std::to_string(file_count_) + " archivos y lista " +
             std::to_string(layout_.entries.size()));
    }
    return true;
  }

  bool ReadRecord(int k) {
    const std::string which = "registro " + std::to_string(k);
    PackageRecordInfo record;
    record.volume = volume_;
    record.header_offset = position();
    RecordHeaderFields fields;
    RecordFault fault = RecordFault::kNone;
    read_error_.reset();
    if (chain_.ReadHeader(fields, fault) != ChainStep::kGoOn && fault != RecordFault::kUnread) {
      return false;  // a continuation volume reached while passing over: already reported
    }
    record.name_length = fields.name_length;
    record.name_bytes = fields.name_bytes;
    record.name = Cp1252ToUtf8(record.name_bytes);
    record.data_length = fields.data_length;
    switch (fault) {
      case RecordFault::kNone:
      case RecordFault::kUnsafeName:  // judged with the names, below
        break;
      case RecordFault::kNoRoom:
        Defect("la cabecera del " + which + " no está antes del trailer del volumen " +
               std::to_string(volume_));
        return false;
      case RecordFault::kNameLength:
        Defect("el " + which + " tiene un nombre de " + std::to_string(record.name_length) +
               " bytes, fuera de 1 a 255");
        return false;
      case RecordFault::kDataLength:
        Defect("el " + which + " (" + Quoted(record.name) +
               ") tiene una longitud de datos negativa");
        return false;
      case RecordFault::kUnread:
        return ReadFailure(which, read_error_ ? *read_error_ : MakeError(OwnError::kShortRead));
    }
    layout_.records.push_back(record);
    PackageRecordInfo& stored = layout_.records.back();
    int64_t remaining = record.data_length;
    while (remaining > 0) {
      const int64_t chunk = std::min<int64_t>(ChunkSize, remaining);
      // The old reader's rule: switch once the count of copied chunks says so.
      if (volume_length_ - tracked_ < chunk) {
        if (position() != TrailerStart()) {
          Defect("el lector deja el volumen " + std::to_string(volume_) + " en el byte " +
                 std::to_string(position()) + " del " + which + ", pero su trailer empieza en el " +
                 std::to_string(TrailerStart()));
          return false;
        }
        if (chain_.NextVolume() != ChainStep::kGoOn) return false;
        layout_.volumes.back().trailer = *chain_.Trailer();
        volume_length_ = chain_.Trailer()->position_or_length;
        tracked_ = 1;
      }
      if (position() + static_cast<uint64_t>(chunk) > TrailerStart()) {
        Defect("un bloque del " + which + " (" + Quoted(record.name) +
               ") se leería del trailer o más allá del final del volumen " +
               std::to_string(volume_));
        return false;
      }
      if (!stored.pieces.empty() && stored.pieces.back().volume == volume_ &&
          stored.pieces.back().offset + stored.pieces.back().length == position()) {
        stored.pieces.back().length += static_cast<uint64_t>(chunk);
      } else {
        stored.pieces.push_back(DataPiece{volume_, position(), static_cast<uint64_t>(chunk)});
      }
      // Passed over here, read through the volume's digest when a later byte is needed.
      static_cast<void>(chain_.Consume(chunk, nullptr));
      tracked_ += chunk;
      remaining -= chunk;
    }
    return true;
  }

  bool ReadFailure(const std::string& which, const Error& error) {
    Defect("no se puede leer el " + which + ": " + error.description);
    return false;
  }

  PackageLayout& layout_;
  std::string base_;
  VolumeChain chain_;
  std::optional<Error> error_;
  // The failure of the last read that failed.
  std::optional<Error> read_error_;
  std::unique_ptr<File> file_;
  uint64_t file_length_ = 0;
  DateTime stamp_ = 0;
  int file_count_ = 0;
  size_t volume_ = 0;
  // The old reader's reckoning: the volume's length from its trailer, and the chunks counted.
  int64_t volume_length_ = 0;
  int64_t tracked_ = 0;
};

void CheckNames(PackageLayout& layout) {
  std::vector<int> matches(layout.entries.size(), 0);
  // A record pairs with the first entry of its name, ignoring letter case.
  std::unordered_map<std::string, size_t> entry_by_name;
  for (size_t i = 0; i < layout.entries.size(); ++i) {
    entry_by_name.emplace(UpperCase(layout.entries[i].name), i);
  }
  for (const PackageRecordInfo& record : layout.records) {
    const size_t suffix = kRecordSuffix.size();
    if (record.name_bytes.size() < suffix ||
        record.name_bytes.compare(record.name_bytes.size() - suffix, suffix, kRecordSuffix) != 0) {
      layout.defects.push_back("el nombre del registro " + Quoted(record.name) +
                               " no termina en \".BAK.gz\"");
      continue;
    }
    const std::string target =
        Cp1252ToUtf8(record.name_bytes.substr(0, record.name_bytes.size() - suffix));
    // The installer's own rule for names, as the system it runs on counts their length.
    const NameUnits units =
        HasExeExtension(layout.volumes[0].path) ? NameUnits::kUtf16Units : NameUnits::kUtf8Bytes;
    if (const NameFault fault = CheckTargetName(target, units); fault != NameFault::kNone) {
      layout.defects.push_back("el registro " + Quoted(record.name) + ": " +
                               DescribeNameFault(fault, ShownText(target), units));
      continue;
    }
    auto found = entry_by_name.find(UpperCase(target));
    const bool matched = found != entry_by_name.end();
    if (matched) ++matches[found->second];
    if (!matched) {
      layout.defects.push_back("el registro " + Quoted(record.name) +
                               " no corresponde a ninguna entrada");
    }
  }
  // One spelling per package: one folder is spelled alike by every entry and every record, and
  // a record's name is its entry's byte for byte, as the installer holds them.
  std::vector<std::string> entry_names;
  for (const PackageEntryInfo& entry : layout.entries) entry_names.push_back(entry.name);
  if (std::optional<NameClash> clash = FindFolderSpellingClash(entry_names)) {
    std::vector<std::string> shown;
    for (const std::string& name : entry_names) shown.push_back(ShownText(name));
    layout.defects.push_back(DescribeNameClash(*clash, shown));
  }
  SpellingRule spelling(entry_names);
  for (const PackageRecordInfo& record : layout.records) {
    const std::string target = RecordTargetName(record.name);
    switch (spelling.Record(target)) {
      case SpellingFault::kNone:
        break;
      case SpellingFault::kEntrySpelling: {
        const std::string entry = entry_by_name.count(UpperCase(target)) != 0
                                      ? layout.entries[entry_by_name[UpperCase(target)]].name
                                      : std::string();
        layout.defects.push_back("el registro " + Quoted(record.name) +
                                 " escribe su nombre con otras mayúsculas que su entrada " +
                                 Quoted(entry) + "; el instalador lo rechaza");
        break;
      }
      case SpellingFault::kFolderSpelling:
        layout.defects.push_back("el registro " + Quoted(record.name) +
                                 " escribe una carpeta con otras mayúsculas que los nombres "
                                 "anteriores; el instalador lo rechaza");
        break;
    }
  }
  if (!layout.complete) return;
  for (size_t i = 0; i < layout.entries.size(); ++i) {
    if (matches[i] != 1) {
      layout.defects.push_back("la entrada " + Quoted(layout.entries[i].name) + " tiene " +
                               std::to_string(matches[i]) + " registros");
    }
  }
}

}  // namespace

Result<PackageLayout> ReadPackageLayout(const std::string& volume0_path) {
  PackageLayout layout;
  Walker walker(layout, VolumeBasePath(volume0_path));
  if (!walker.OpenVolume0(volume0_path)) return *walker.error();
  if (walker.ReadHead(volume0_path)) walker.ReadRecords();
  CheckNames(layout);
  return layout;
}

Status ReadRecordData(const PackageLayout& layout, size_t record, const ByteSink& sink) {
  for (const DataPiece& piece : layout.records.at(record).pieces) {
    Status status =
        CopyFileRange(layout.volumes.at(piece.volume).path, piece.offset, piece.length, sink);
    if (!status.ok()) return status;
  }
  return OkStatus();
}

Result<std::vector<StoredRecord>> ReadBackRecords(const std::string& volume0_path) {
  Result<PackageLayout> layout = ReadPackageLayout(volume0_path);
  if (!layout.ok()) return layout.error();
  if (!layout->complete) {
    return PackerError(volume0_path + ": " +
                       (layout->defects.empty() ? "paquete incompleto" : layout->defects[0]));
  }
  std::vector<StoredRecord> records;
  for (size_t i = 0; i < layout->records.size(); ++i) {
    StoredRecord record{layout->records[i].name, ""};
    Status status = ReadRecordData(*layout, i, [&record](std::string_view bytes) {
      record.data.append(bytes);
      return true;
    });
    if (!status.ok()) return status.error();
    records.push_back(std::move(record));
  }
  return records;
}

namespace {

void DescribeVolumes(const PackageLayout& layout, std::ostream& out) {
  for (size_t v = 0; v < layout.volumes.size(); ++v) {
    const PackageVolumeInfo& volume = layout.volumes[v];
    const bool signed_volume = v == 0 && layout.signature;
    const uint64_t file_length =
        signed_volume ? layout.signature->offset + layout.signature->size : volume.length;
    out << "Volumen " << v << ": " << volume.path << " (" << file_length << " bytes)\n";
    if (signed_volume) {
      out << "  firmado: la firma empieza en la posición " << layout.signature->offset + 1
          << " y mide " << layout.signature->size << " bytes; el paquete termina en la posición "
          << volume.length << "\n";
    }
    out << "  trailer: " << (v == 0 ? "posición de la cabecera " : "longitud ")
        << volume.trailer.position_or_length << ", sello " << StampText(volume.trailer.stamp)
        << ", firma " << Quoted(Cp1252ToUtf8(volume.trailer.signature)) << "\n";
    if (volume.digest) out << "  SHA-256: " << Sha256Hex(*volume.digest) << "\n";
  }
}

// The program image's length: volume 0's bytes before the publisher's block and the header.
uint64_t ProgramImageLength(const PackageLayout& layout) {
  const int32_t p = layout.volumes[0].trailer.position_or_length;
  const uint64_t before_header = p > 0 ? static_cast<uint64_t>(p) - 1 : 0;
  const uint64_t block = layout.publisher ? layout.publisher->size : 0;
  return before_header > block ? before_header - block : 0;
}

// The publisher's icon and version details in a Windows program's resources.
void DescribeProgram(const std::string& path, uint64_t image_length, std::ostream& out) {
  constexpr uint64_t kMaxProgram = 256u << 20;
  if (image_length > kMaxProgram) return;
  std::ifstream in(Utf8Path(path), std::ios::binary);
  std::string image(static_cast<size_t>(image_length), '\0');
  in.read(image.data(), static_cast<std::streamsize>(image.size()));
  if (!in) return;
  Result<std::vector<std::string>> lines = DescribeProgramResources(image);
  if (!lines.ok()) {
    out << "Recursos del programa: " << lines.error().description << "\n";
    return;
  }
  out << "Recursos del programa:" << (lines->empty() ? " ni icono ni datos de versión" : "")
      << "\n";
  for (const std::string& line : *lines) out << "  " << ShownText(line) << "\n";
}

void DescribePublisher(const PublisherBlock& block, std::ostream& out) {
  out << "Bloque del publicador: versión " << kPublisherBlockVersion << ", " << block.size
      << " bytes antes de la cabecera\n";
  for (size_t v = 0; v < block.volume_digests.size(); ++v) {
    out << "  SHA-256 del volumen " << v + 1 << ": " << Sha256Hex(block.volume_digests[v]) << "\n";
  }
  out << "  dirección web: "
      << (block.web_address.empty() ? "la de serie" : Quoted(block.web_address)) << "\n";
  std::string problem;
  if (block.logo.empty()) {
    out << "  logotipo: el de serie\n";
  } else if (const std::optional<LogoShape> shape = CheckPublisherLogo(block.logo, problem)) {
    out << "  logotipo: PNG de " << shape->width << " x " << shape->height << " píxeles, "
        << block.logo.size() << " bytes\n";
  }
}

void DescribeHeader(const PackageLayout& layout, std::ostream& out) {
  if (layout.header.first_record_pos <= 0) return;
  const int64_t text_length = static_cast<int64_t>(layout.header.first_record_pos) -
                              layout.volumes[0].trailer.position_or_length - kHeaderBlockFixed;
  out << "Cabecera: " << text_length << " bytes de texto, primer registro en la "
      << "posición " << layout.header.first_record_pos << ", sello "
      << StampText(layout.header.stamp) << "\n";
  out << "  sistema: " << Quoted(layout.system_name) << "\n";
  out << "  versión anterior: " << Quoted(layout.previous_settings_name) << "\n";
  out << "  directorio: " << Quoted(layout.directory) << "\n";
  out << "  archivos: " << Quoted(layout.file_count_field) << "\n";
  out << "  línea de sello: " << Quoted(layout.stamp_line_field) << "\n";
  for (size_t i = 0; i < layout.entries.size(); ++i) {
    const PackageEntryInfo& entry = layout.entries[i];
    out << "  entrada " << i + 1 << ": " << Quoted(entry.name) << " "
        << (entry.date > 0 ? FormatDayMonthYearMinute(entry.date) : entry.date_text) << "\n";
  }
}

size_t Describe(const std::string& volume0_path, PackageLayout& layout, std::ostream& out);

// The failure for a file that ends without a package's trailer. A program without one is
// most often an installer cut short on its way.
Error NoPackage(const std::string& path) {
  std::string head(4, '\0');
  std::ifstream in(Utf8Path(path), std::ios::binary);
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  constexpr std::string_view kElf = "\x7F\x45LF";
  const bool program = in && (head.starts_with("MZ") || head == kElf);
  if (program) {
    return PackerError(ShownText(path) +
                       ": no contiene un paquete completo: termina sin el trailer del paquete, "
                       "como un instalador cortado al copiarlo o al descargarlo; consígalo de "
                       "nuevo");
  }
  return PackerError(ShownText(path) + ": no contiene un paquete");
}

}  // namespace

Result<size_t> InspectPackage(const std::string& volume0_path, std::ostream& out) {
  Result<PackageLayout> read = ReadPackageLayout(volume0_path);
  if (!read.ok()) return read.error();
  PackageLayout& layout = *read;
  if (!layout.has_package) return NoPackage(volume0_path);
  // Everything is written once whole, every byte taken from the package escaped.
  std::ostringstream text;
  const size_t defects = Describe(volume0_path, layout, text);
  out << Shown(text.str(), true);
  return defects;
}

namespace {

size_t Describe(const std::string& volume0_path, PackageLayout& layout, std::ostream& out) {
  DescribeVolumes(layout, out);
  if (const std::optional<std::string> level =
          RequestedElevation(volume0_path, ProgramImageLength(layout))) {
    out << "Manifiesto del programa: nivel de ejecución " << Quoted(*level) << "\n";
  }
  if (HasExeExtension(volume0_path)) DescribeProgram(volume0_path, ProgramImageLength(layout), out);
  if (layout.publisher) DescribePublisher(*layout.publisher, out);
  DescribeHeader(layout, out);
  for (size_t i = 0; i < layout.records.size(); ++i) {
    const PackageRecordInfo& record = layout.records[i];
    out << "Registro " << i + 1 << ": " << Quoted(record.name) << ", " << record.data_length
        << " bytes (cabecera en el volumen " << record.volume;
    for (const DataPiece& piece : record.pieces) {
      out << "; " << piece.length << " en el volumen " << piece.volume;
    }
    out << ")";
    GzipVerifier verifier;
    Status status = ReadRecordData(layout, i, [&verifier](std::string_view bytes) {
      verifier.Feed(bytes);
      return true;
    });
    std::string problem = status.ok() ? verifier.Finish() : status.error().description;
    if (problem.empty()) {
      out << "; gzip correcto, " << verifier.output_length() << " bytes\n";
    } else {
      out << "; gzip dañado\n";
      layout.defects.push_back("los datos del registro " + Quoted(record.name) +
                               " no son un gzip correcto: " + problem);
    }
  }
  for (const std::string& note : layout.notes) out << "Nota: " << note << "\n";
  for (const std::string& defect : layout.defects) out << "Defecto: " << defect << "\n";
  if (layout.defects.empty()) {
    out << "Paquete correcto\n";
  } else {
    out << layout.defects.size() << " defecto(s)\n";
  }
  return layout.defects.size();
}

}  // namespace

Status ListPackage(const std::string& volume0_path, std::ostream& out, ListFormat format) {
  Result<PackageLayout> read = ReadPackageLayout(volume0_path);
  if (!read.ok()) return read.error();
  const PackageLayout& layout = *read;
  if (!layout.has_package) return NoPackage(volume0_path);
  if (!layout.complete || !layout.defects.empty()) {
    return PackerError(volume0_path + ": " +
                       (layout.defects.empty() ? "paquete incompleto" : layout.defects[0]));
  }
  std::unordered_map<std::string, size_t> record_by_name;
  for (size_t i = 0; i < layout.records.size(); ++i) {
    const std::string& name = layout.records[i].name;
    record_by_name.emplace(UpperCase(name.substr(0, name.size() - kRecordSuffix.size())), i);
  }
  std::string lines;
  for (const PackageEntryInfo& entry : layout.entries) {
    const size_t record = record_by_name.at(UpperCase(entry.name));
    GzipVerifier verifier;
    Status status = ReadRecordData(layout, record, [&verifier](std::string_view bytes) {
      verifier.Feed(bytes);
      return true;
    });
    const std::string problem = status.ok() ? verifier.Finish() : status.error().description;
    if (!problem.empty()) {
      return PackerError(volume0_path + ": los datos de " + Quoted(entry.name) +
                         " no son un gzip correcto: " + problem);
    }
    const std::string size = std::to_string(verifier.output_length());
    const std::string date = FormatDayMonthYearMinute(entry.date);
    if (format == ListFormat::kJson) {
      lines += std::string(lines.empty() ? "[\n" : ",\n") +
               "  {\"nombre\": " + JsonString(entry.name) + ", \"bytes\": " + size +
               ", \"fecha\": " + JsonString(date) + "}";
    } else {
      lines += entry.name + "\t" + size + "\t" + date + "\n";
    }
  }
  if (format == ListFormat::kJson) lines += lines.empty() ? "[]\n" : "\n]\n";
  out << lines;
  return OkStatus();
}

}  // namespace actualiza
