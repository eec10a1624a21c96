#include "startup/startup.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "package/package_format.h"
#include "package/package_stream.h"
#include "package/package_walk.h"
#include "package/signed_image.h"
#include "platform/cp1252.h"
#include "startup/previous_version.h"

namespace actualiza {
namespace {

constexpr char kCr[] = "\r";
constexpr char kSettingsSection[] = "Generales";
constexpr char kAgain[] = "Favor de conseguir la actualización de nuevo";
// Separator positions in the header text are 16-bit signed numbers.
constexpr size_t kMaxSeparatorPosition = std::numeric_limits<int16_t>::max();
// FileCount is a 16-bit signed number; a table larger than that can never be used.
constexpr int32_t kMaxTableEntries = std::numeric_limits<int16_t>::max();

// Removes leading and trailing spaces (spaces only; tabs are kept).
std::string TrimSpaces(std::string_view text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return std::string();
  size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(begin, end - begin + 1));
}

// The number of characters in a UTF-8 text. Header text comes from code page 1252, where every
// byte is one character, so positions are counted in characters, not bytes.
size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    size_t bar = text.find('|', start);
    if (bar == std::string_view::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
}

// The program's own file name without extension: the last component of ExeBasePath.
std::string OwnFileName(const std::string& exe_base_path) {
  size_t slash = exe_base_path.rfind(kPathSeparator);
  return slash == std::string::npos ? exe_base_path : exe_base_path.substr(slash + 1);
}

// Which numbered step a failed ReadHeaderBlock stands for, judged from the block's bytes and not
// from the wording of the error: the stamp (210), the text length (220), a length that cannot
// be prepared (230), the text itself (240) or the position behind it (250).
int HeaderBlockFailureStep(File& file, uint64_t volume_length, int32_t p) {
  if (p < 1) return 210;
  const uint64_t start = static_cast<uint64_t>(p) - 1;
  if (start + 8 > volume_length) return 210;
  if (start + kHeaderBlockFixed > volume_length) return 220;
  std::byte length_bytes[4];
  Result<size_t> got = file.ReadAt(start + 8, length_bytes);
  if (!got.ok() || *got != sizeof length_bytes) return 220;
  const int32_t text_length = DecodeInt32(length_bytes);
  if (text_length < 0) return 230;
  if (start + kHeaderBlockFixed + static_cast<uint64_t>(text_length) > volume_length) return 240;
  if (static_cast<int64_t>(p) + kHeaderBlockFixed + text_length >
      std::numeric_limits<int32_t>::max()) {
    return 250;
  }
  return 240;
}

class Startup {
 public:
  Startup(const std::string& program_path, UpdateState& state, StartupServices& services)
      : program_path_(program_path), state_(state), services_(services) {}

  [[noreturn]] void Run();

 private:
  // EndProgram never returns; the abort only tells the compiler so, since a call through the
  // interface does not carry the attribute.
  [[noreturn]] void End(ExitStatus status) {
    services_.dialogs.EndProgram(status);
    std::abort();
  }

  // Shows the failure of a numbered step and ends the program.
  [[noreturn]] void Fail(int step, const Error& error) {
    services_.dialogs.ShowMessageBox(error.description + "linea " + std::to_string(step),
                                     Icon::kError, Buttons::kOk, std::nullopt);
    End(ExitStatus::kFailure);
  }

  // One of the package messages: the package is incomplete, damaged or empty.
  [[noreturn]] void RejectPackage(const std::string& text) {
    services_.dialogs.ShowMessageBox(text, Icon::kError, Buttons::kOk, std::nullopt);
    End(ExitStatus::kBadPackage);
  }

  template <typename T>
  T Take(int step, Result<T> result) {
    if (!result.ok()) Fail(step, result.error());
    return std::move(result.value());
  }
  void Check(int step, const Status& status) {
    if (!status.ok()) Fail(step, status.error());
  }

  const std::string& program_path_;
  UpdateState& state_;
  StartupServices& services_;
};

void Startup::Run() {
  // 20-60: the base name of the volumes. On this platform volume 0 is the program file itself.
  state_.ExeBasePath = ExeBasePathOf(program_path_);
  state_.ProgramPath = program_path_;
  const std::string own_name = OwnFileName(state_.ExeBasePath);

  // 90: open the program file; it stays open until 270.
  std::unique_ptr<File> file = Take(90, services_.file_system.OpenRead(state_.ProgramPath));

  // 100-150: the trailer.
  // A signed Windows program carries its signature behind the package.
  const uint64_t volume_length = Take(100, PackageVolumeLength(*file));
  state_.Volume0Length = static_cast<int64_t>(volume_length);
  PackageTrailer trailer = Take(120, ReadPackageTrailer(*file, volume_length));
  state_.PackageStamp = trailer.stamp;

  // 160-200: the signature is tested before anything of the header is read.
  if (trailer.signature != PackageSignature) {
    // The program ends either way; a failed close changes nothing.
    static_cast<void>(file->Close());
    RejectPackage("Archivo: " + own_name + " Incompleto" + kCr + kAgain);
  }

  // 210-250: the header block.
  const int32_t p = trailer.position_or_length;
  Result<HeaderBlock> read_block = ReadHeaderBlock(*file, p);
  if (!read_block.ok()) {
    Fail(HeaderBlockFailureStep(*file, volume_length, p), read_block.error());
  }
  const HeaderBlock& block = *read_block;
  state_.FirstRecordPos = block.first_record_pos;

  // 260: the fields of the header text.
  const std::string_view text = block.text;
  const std::vector<std::string_view> fields = SplitFields(text);

  // 270
  Check(270, file->Close());
  file.reset();

  // 280: the table of package entries. A count that needs more than 32 bits fails here, as does
  // a negative one; a count above 32,767 is refused at 620, so the table never holds more
  // entries than that and a hostile count allocates nothing beyond it.
  if (fields.size() < 3) Fail(280, MakeError(OwnError::kOutOfRange));
  const int32_t n = Take(280, RoundToInt32(LeadingNumber(fields[2])));
  if (n < 0) Fail(280, MakeError(OwnError::kOutOfRange));
  state_.FileTable = FileTable(std::min(n, kMaxTableEntries));

  // 290
  if (fields.size() < 4) Fail(290, MakeError(OwnError::kOutOfRange));
  state_.WriteStampLine = LeadingNumber(fields[3]) == 1;

  // 300-370: entry k is field 3 + k.
  for (size_t i = 4; i < fields.size(); ++i) {
    const int64_t k = static_cast<int64_t>(i) - 3;
    const std::string_view field = fields[i];
    const size_t comma = field.find(',');
    if (comma == std::string_view::npos) Fail(310, MakeError(OwnError::kInvalidArgument));
    const std::string_view name = field.substr(0, comma);
    const std::string_view date_text = field.substr(comma + 1);
    const DateTime date = Take(330, ParseHeaderDate(date_text));
    if (k > n) Fail(350, MakeError(OwnError::kOutOfRange));
    // Only a count above 32,767 leaves entries outside the table, and start-up fails at 620
    // then; the entry is checked all the same so that an earlier fault is reported first.
    if (k <= state_.FileTable.LastIndex()) {
      FileEntry& entry = state_.FileTable[static_cast<int>(k)];
      entry.PackageDate = date;
      entry.Name = std::string(name);
    }
  }

  // 380-410: the header is taken apart completely before the stamps are compared.
  if (block.stamp != state_.PackageStamp) {
    RejectPackage("Archivo: " + own_name + " Corrompido" + kCr + kAgain);
  }
  // A package whose entries include another entry's temporary copy ("a.txt" and "a.txt.BAK")
  // would have the run clear the one while installing the other: it is damaged.
  {
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(state_.FileTable.LastIndex()));
    for (int i = 1; i <= state_.FileTable.LastIndex(); ++i) {
      names.push_back(state_.FileTable[i].Name);
    }
    if (FindTemporaryNameClash(names)) {
      RejectPackage("Archivo: " + own_name + " Corrompido" + kCr + kAgain);
    }
  }

  // 420-480: field 0 names the system and, after a comma, the previous version's settings.
  if (CharacterCount(fields[0]) + 1 > kMaxSeparatorPosition) {
    Fail(420, MakeError(OwnError::kOverflow));
  }
  const std::string_view field0 = fields[0];
  const size_t comma = field0.find(',');
  if (comma == std::string_view::npos) {
    state_.SystemName = std::string(field0);
  } else {
    state_.PreviousSettingsName = TrimSpaces(field0.substr(comma + 1));
    state_.SystemName = std::string(field0.substr(0, comma));
  }
  const std::string title = "Actualización de " + state_.SystemName;

  // 490-500
  Check(490, services_.windows.SetTitleLabels(title));

  // 510-530: field 1 is the usual directory.
  if (CharacterCount(fields[1]) + 1 > kMaxSeparatorPosition) {
    Fail(520, MakeError(OwnError::kOverflow));
  }
  state_.TargetDir = std::string(fields[1]);

  // 540-570: the system's own setting wins when it is not blank.
  const std::string directory =
      Take(540, services_.settings.ReadSetting(state_.SystemName, kSettingsSection, "Directorio"));
  if (std::string trimmed = TrimSpaces(directory); !trimmed.empty()) {
    state_.TargetDir = std::move(trimmed);
  }

  // 580-600: exactly one trailing separator goes, so "/" becomes "" and paths formed as
  // TargetDir + "/" + name still name the same files. A backslash is an ordinary character in
  // file names here and is kept.
  if (!state_.TargetDir.empty() && state_.TargetDir.back() == kPathSeparator) {
    state_.TargetDir.pop_back();
  }

  // 610
  state_.ProgramFile =
      Take(610, services_.settings.ReadSetting(state_.SystemName, kSettingsSection, "Programa"));

  // 620: the count once more, from the text behind field 1, as a 16-bit number.
  const size_t behind_field1 = fields[0].size() + 1 + fields[1].size() + 1;
  state_.FileCount = Take(620, RoundToInt16(LeadingNumber(text.substr(behind_field1))));

  // 630-660
  if (state_.FileCount == 0) {
    RejectPackage(std::string("No hay archivos para actualizar") + kCr + kAgain);
  }

  // The structure of the records, before anything can change: a package damaged in a record
  // header, a name or a continuation volume beside the program is refused now, with the message
  // the reader would show on reaching the damage, and not after earlier files were replaced.
  if (std::optional<int> damaged = FindStructuralDamage(state_, services_.file_system)) {
    RejectPackage("Archivo: " + VolumeName(state_, *damaged) + " Corrompido" + kCr + kAgain);
  }

  // 670-690: the backdrop appears only once the package has passed its tests.
  Check(670, services_.windows.SetCaption(title));
  Check(680, services_.windows.ShowBackdrop());
  Check(690, services_.windows.PaintBackdrop());

  // 700-730: a system that records no program of its own may be installed under the previous
  // version's settings.
  if (state_.ProgramFile.empty() && !state_.PreviousSettingsName.empty()) {
    ReadPreviousSettings(state_, services_.settings, services_.dialogs);
    AskUpgradePrevious(state_, services_.windows, services_.dialogs);
  }

  // 740-750
  const ExitStatus status = Take(740, services_.windows.ShowLocationWindow());
  End(status);
}

}  // namespace

std::string ExeBasePathOf(const std::string& program_path) {
  const size_t slash = program_path.rfind(kPathSeparator);
  std::string directory;
  std::string name;
  if (slash == std::string::npos) {
    directory = ".";
    name = program_path;
  } else {
    directory = program_path.substr(0, slash);
    name = program_path.substr(slash + 1);
  }
  if (directory.empty() || directory.back() != kPathSeparator) directory += kPathSeparator;
  constexpr std::string_view kExe = ".exe";
  if (name.size() > kExe.size() &&
      EqualsIgnoringCase(std::string_view(name).substr(name.size() - kExe.size()), kExe)) {
    name.resize(name.size() - kExe.size());
  }
  return directory + name;
}

void RunStartup(const std::string& program_path, UpdateState& state, StartupServices& services) {
  Startup(program_path, state, services).Run();
}

}  // namespace actualiza
