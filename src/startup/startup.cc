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
#include "package/publisher_block.h"
#include "package/signed_image.h"
#include "platform/cp1252.h"
#include "platform/text.h"
#include "startup/previous_version.h"

namespace actualiza {
namespace {

constexpr char kSettingsSection[] = "Generales";
constexpr char kAgain[] = "Favor de conseguir la actualización de nuevo";
// Separator positions in the header text are 16-bit signed numbers.
constexpr size_t kMaxSeparatorPosition = std::numeric_limits<int16_t>::max();
// FileCount is a 16-bit signed number; a table larger than that can never be used.
constexpr int32_t kMaxTableEntries = std::numeric_limits<int16_t>::max();

// The numbered steps of start-up that can fail. A failure's message ends with "linea " and the
// step's number, which users quote when they report it, so the numbers never change.
enum class Step : int {
  kOpenProgram = 90,            // open the program file, volume 0
  kPackageEnd = 100,            // where the package ends: the file's length, less a signature
  kReadTrailer = 120,           // read the trailer's position, stamp and signature
  kHeaderStamp = 210,           // the header block's position and its stamp
  kHeaderTextLength = 220,      // the header text's length
  kHeaderTextSize = 230,        // a text length that no text can have
  kHeaderText = 240,            // the header text itself
  kFirstRecordPosition = 250,   // the position behind the header text
  kCloseProgram = 270,          // close the program file
  kEntryCount = 280,            // the number of entries, from the third field
  kWriteStampLine = 290,        // whether the ledger gets a stamp line, from the fourth field
  kEntrySeparator = 310,        // the comma between an entry's name and its date
  kEntryDate = 330,             // an entry's date
  kEntryBeyondCount = 350,      // an entry beyond the announced number
  kSystemNameLength = 420,      // the first field, the system's name, fits a 16-bit position
  kTitleLabels = 490,           // the titles of the windows
  kUsualDirectoryLength = 520,  // the second field, the usual directory, fits as well
  kDirectorySetting = 540,      // the system's "Directorio" setting
  kProgramSetting = 610,        // the system's "Programa" setting
  kFileCount = 620,             // the number of files as a 16-bit number
  kCaption = 670,               // the backdrop's caption
  kShowBackdrop = 680,          // show the backdrop
  kPaintBackdrop = 690,         // paint the backdrop
  kLocationWindow = 740,        // show the location window, where the update runs
};

// The program's own file name without extension: the last component of ExeBasePath.
std::string OwnFileName(const std::string& exe_base_path) {
  size_t slash = exe_base_path.rfind(kPathSeparator);
  return slash == std::string::npos ? exe_base_path : exe_base_path.substr(slash + 1);
}

// The step that stands for the part of the header block that could not be taken.
Step HeaderBlockStep(HeaderBlockField field) {
  switch (field) {
    case HeaderBlockField::kStamp:
      return Step::kHeaderStamp;
    case HeaderBlockField::kTextLength:
      return Step::kHeaderTextLength;
    case HeaderBlockField::kTextSize:
      return Step::kHeaderTextSize;
    case HeaderBlockField::kText:
      return Step::kHeaderText;
    case HeaderBlockField::kFirstRecordPosition:
      return Step::kFirstRecordPosition;
  }
  return Step::kHeaderText;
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
  [[noreturn]] void Fail(Step step, const Error& error) {
    services_.dialogs.ShowMessageBox(
        error.description + "linea " + std::to_string(static_cast<int>(step)), Icon::kError,
        Buttons::kOk, std::nullopt);
    End(ExitStatus::kFailure);
  }

  // One of the package messages: the package is incomplete, damaged or empty.
  [[noreturn]] void RejectPackage(const std::string& text) {
    services_.dialogs.ShowMessageBox(text, Icon::kError, Buttons::kOk, std::nullopt);
    End(ExitStatus::kBadPackage);
  }

  template <typename T>
  T Take(Step step, Result<T> result) {
    if (!result.ok()) Fail(step, result.error());
    return std::move(result.value());
  }
  void Check(Step step, const Status& status) {
    if (!status.ok()) Fail(step, status.error());
  }

  const std::string& program_path_;
  UpdateState& state_;
  StartupServices& services_;
};

void Startup::Run() {
  // The base name of the volumes. On this platform volume 0 is the program file itself.
  state_.ExeBasePath = ExeBasePathOf(program_path_);
  state_.ProgramPath = program_path_;
  const std::string own_name = OwnFileName(state_.ExeBasePath);

  // The program file stays open while the package's head is read.
  std::unique_ptr<File> file =
      Take(Step::kOpenProgram, services_.file_system.OpenRead(state_.ProgramPath));

  // The trailer. A signed Windows program carries its signature behind the package.
  const uint64_t volume_length = Take(Step::kPackageEnd, PackageVolumeLength(*file));
  state_.Volume0Length = static_cast<int64_t>(volume_length);
  PackageTrailer trailer = Take(Step::kReadTrailer, ReadPackageTrailer(*file, volume_length));
  state_.PackageStamp = trailer.stamp;

  // The package signature is tested before anything of the header is read.
  if (trailer.signature != PackageSignature) {
    // The program ends either way; a failed close changes nothing.
    static_cast<void>(file->Close());
    RejectPackage("Archivo: " + own_name + " Incompleto" + kCr + kAgain);
  }

  // The header block: its stamp, and the header text.
  const int32_t p = trailer.position_or_length;
  HeaderBlockField failed_part = HeaderBlockField::kStamp;
  Result<HeaderBlock> read_block = ReadHeaderBlock(*file, volume_length, p, failed_part);
  if (!read_block.ok()) Fail(HeaderBlockStep(failed_part), read_block.error());
  const HeaderBlock& block = *read_block;
  state_.FirstRecordPos = block.first_record_pos;

  // The publisher's block lies right before the header block and is read with it.
  const PublisherBlockLookup publisher = Take(Step::kHeaderStamp, ReadPublisherBlock(*file, p));
  if (publisher.kind == PublisherBlockLookup::Kind::kPresent) {
    state_.VolumeDigests = publisher.block.volume_digests;
    state_.PublisherAddress = publisher.block.web_address;
    state_.PublisherLogo = publisher.block.logo;
  }

  // The fields of the header text, separated by "|".
  const std::string_view text = block.text;
  const std::vector<std::string_view> fields = SplitHeaderFields(text);

  Check(Step::kCloseProgram, file->Close());
  file.reset();

  // The table of package entries. A count that needs more than 32 bits fails here, as does a
  // negative one; a count above 32,767 is refused with the file count below, so the table never
  // holds more entries than that and a hostile count allocates nothing beyond it.
  if (fields.size() < 3) Fail(Step::kEntryCount, MakeError(OwnError::kOutOfRange));
  const int32_t n = Take(Step::kEntryCount, RoundToInt32(LeadingNumber(fields[2])));
  if (n < 0) Fail(Step::kEntryCount, MakeError(OwnError::kOutOfRange));
  state_.FileTable = FileTable(std::min(n, kMaxTableEntries));

  // A fourth field of 1 asks for the stamp line in the ledger.
  if (fields.size() < 4) Fail(Step::kWriteStampLine, MakeError(OwnError::kOutOfRange));
  state_.WriteStampLine = LeadingNumber(fields[3]) == 1;

  // The entries: entry k is field 3 + k, a name and a date after its first comma.
  for (size_t i = kFirstEntryField; i < fields.size(); ++i) {
    const int64_t k = static_cast<int64_t>(i - kFirstEntryField) + 1;
    const EntryField entry_field = ParseEntryField(fields[i]);
    if (!entry_field.date_text) {
      Fail(Step::kEntrySeparator, MakeError(OwnError::kInvalidArgument));
    }
    const DateTime date = Take(Step::kEntryDate, ParseHeaderDate(*entry_field.date_text));
    if (k > n) Fail(Step::kEntryBeyondCount, MakeError(OwnError::kOutOfRange));
    // Only a count above 32,767 leaves entries outside the table, and start-up fails at the file
    // count then; the entry is checked all the same so that an earlier fault is reported first.
    if (k <= state_.FileTable.LastIndex()) {
      FileEntry& entry = state_.FileTable[static_cast<int>(k)];
      entry.PackageDate = date;
      entry.Name = std::string(entry_field.name);
    }
  }

  // The header is taken apart completely before the stamps are compared.
  // A publisher's block that cannot be read vouches for nothing: the package is refused rather
  // than run unchecked.
  if (block.stamp != state_.PackageStamp ||
      publisher.kind == PublisherBlockLookup::Kind::kDamaged) {
    RejectPackage("Archivo: " + own_name + " Corrompido" + kCr + kAgain);
  }
  // Entries name the ledger's lines and the files the run looks for. A package with an entry
  // that the name rule refuses, or with two entries that clash (the same name in another letter
  // case, another entry's temporary copy, a file where another has a folder, one folder spelled
  // in two ways), is damaged.
  {
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(state_.FileTable.LastIndex()));
    bool refused = false;
    for (int i = 1; i <= state_.FileTable.LastIndex(); ++i) {
      const std::string& name = state_.FileTable[i].Name;
      // An entry the header left without a name is never written; it takes no part.
      if (!name.empty() && CheckTargetName(name) != NameFault::kNone) refused = true;
      names.push_back(name);
    }
    if (refused || FindNameClash(names) || FindFolderSpellingClash(names)) {
      RejectPackage("Archivo: " + own_name + " Corrompido" + kCr + kAgain);
    }
  }

  // Field 0 names the system and, after a comma, the previous version's settings.
  if (CharacterCount(fields[0]) + 1 > kMaxSeparatorPosition) {
    Fail(Step::kSystemNameLength, MakeError(OwnError::kOverflow));
  }
  SystemField system = ParseSystemField(fields[0]);
  state_.SystemName = std::string(system.system_name);
  state_.PreviousSettingsName = std::move(system.previous_settings_name);
  const std::string title = "Actualización de " + state_.SystemName;

  Check(Step::kTitleLabels, services_.windows.SetTitleLabels(title));

  // Field 1 is the usual directory.
  if (CharacterCount(fields[1]) + 1 > kMaxSeparatorPosition) {
    Fail(Step::kUsualDirectoryLength, MakeError(OwnError::kOverflow));
  }
  state_.TargetDir = std::string(fields[1]);

  // The system's own setting wins when it is not blank.
  const std::string directory =
      Take(Step::kDirectorySetting,
           services_.settings.ReadSetting(state_.SystemName, kSettingsSection, "Directorio"));
  if (std::string trimmed = TrimSpaces(directory); !trimmed.empty()) {
    state_.TargetDir = std::move(trimmed);
  }

  // Exactly one trailing separator goes, so "/" becomes "" and paths formed as
  // TargetDir + "/" + name still name the same files. A backslash is an ordinary character in
  // file names here and is kept.
  if (!state_.TargetDir.empty() && state_.TargetDir.back() == kPathSeparator) {
    state_.TargetDir.pop_back();
  }

  state_.ProgramFile =
      Take(Step::kProgramSetting,
           services_.settings.ReadSetting(state_.SystemName, kSettingsSection, "Programa"));

  // The count once more, from the text behind field 1, as a 16-bit number.
  const size_t behind_field1 = fields[0].size() + 1 + fields[1].size() + 1;
  state_.FileCount =
      Take(Step::kFileCount, RoundToInt16(LeadingNumber(text.substr(behind_field1))));

  if (state_.FileCount == 0) {
    RejectPackage(std::string("No hay archivos para actualizar") + kCr + kAgain);
  }

  // The structure of the records, before anything can change: a package damaged in a record
  // header, a name or a continuation volume beside the program is refused here, with the message
  // the reader would show on reaching the damage, and not after earlier files were replaced.
  if (std::optional<int> damaged = FindStructuralDamage(state_, services_.file_system)) {
    RejectPackage("Archivo: " + VolumeName(state_, *damaged) + " Corrompido" + kCr + kAgain);
  }

  // The backdrop appears only once the package has passed its tests.
  Check(Step::kCaption, services_.windows.SetCaption(title));
  Check(Step::kShowBackdrop, services_.windows.ShowBackdrop());
  Check(Step::kPaintBackdrop, services_.windows.PaintBackdrop());

  // A system that records no program of its own may be installed under the previous
  // version's settings.
  if (state_.ProgramFile.empty() && !state_.PreviousSettingsName.empty()) {
    ReadPreviousSettings(state_, services_.settings, services_.dialogs);
    AskUpgradePrevious(state_, services_.windows, services_.dialogs);
  }

  // The location window runs the update; when it closes, the program ends.
  const ExitStatus status = Take(Step::kLocationWindow, services_.windows.ShowLocationWindow());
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
  return directory + VolumeBasePath(name);
}

void RunStartup(const std::string& program_path, UpdateState& state, StartupServices& services) {
  Startup(program_path, state, services).Run();
}

}  // namespace actualiza
