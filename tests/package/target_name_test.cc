// The one rule for the names a package may install: relative paths with "\" between parts, each
// part a name every file system takes, nothing that leaves the target directory or takes the
// place of the installer's own files, and no two names of one package that clash.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ledger/version_file.h"
#include "package/package_format.h"
#include "update/procesa.h"

namespace actualiza {
namespace {

struct NameCase {
  const char* name;
  std::string target;
  NameFault fault;  // counted in UTF-8 bytes
  // Counted in UTF-16 units, where that differs.
  std::optional<NameFault> utf16_fault = std::nullopt;
};

class TargetNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(TargetNameTest, RefusesWhatCouldLeaveOrReplaceAndNamesTheEntry) {
  const NameCase& c = GetParam();
  EXPECT_EQ(CheckTargetName(c.target, NameUnits::kUtf8Bytes), c.fault);
  const NameFault utf16 = c.utf16_fault.value_or(c.fault);
  EXPECT_EQ(CheckTargetName(c.target, NameUnits::kUtf16Units), utf16);
  // The record name is held to the same rule.
  const std::string record = c.target + std::string(kRecordSuffix);
  EXPECT_EQ(IsSafeRecordName(record, NameUnits::kUtf8Bytes), c.fault == NameFault::kNone);
  EXPECT_EQ(IsSafeRecordName(record, NameUnits::kUtf16Units), utf16 == NameFault::kNone);
  const std::string description = DescribeNameFault(c.fault, c.target);
  if (c.fault == NameFault::kNone) {
    EXPECT_EQ(description, "");
  } else if (!c.target.empty()) {
    EXPECT_NE(description.find("\"" + c.target + "\""), std::string::npos) << description;
  }
}

// "€" takes three UTF-8 bytes and one UTF-16 unit.
std::string Euros(size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += "€";
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Names, TargetNameTest,
    ::testing::Values(
        NameCase{"Plain", "nomina.exe", NameFault::kNone},
        NameCase{"Folder", "lib\\motor.dll", NameFault::kNone},
        NameCase{"DeepWithAccentsAndSpaces", "datos\\plantillas\\Año 2024\\Índice general.txt",
                 NameFault::kNone},
        NameCase{"DotsInsideParts", "v1.2\\.config\\a..b", NameFault::kNone},
        NameCase{"TildeThatIsNoShortName", "copia~de~seguridad.txt", NameFault::kNone},
        NameCase{"ConsoleLikeButLonger", "CONSOLA\\COM10.txt", NameFault::kNone},
        NameCase{"Empty", "", NameFault::kEmpty},
        NameCase{"Root", "\\etc\\passwd", NameFault::kEmptyPart},
        NameCase{"UncPath", "\\\\servidor\\c\\a", NameFault::kEmptyPart},
        NameCase{"DoubledSeparator", "lib\\\\a.dll", NameFault::kEmptyPart},
        NameCase{"TrailingSeparator", "lib\\", NameFault::kEmptyPart},
        NameCase{"Parent", "..\\a.dll", NameFault::kDotPart},
        NameCase{"ParentInside", "lib\\..\\..\\a.dll", NameFault::kDotPart},
        NameCase{"CurrentFolder", "lib\\.\\a.dll", NameFault::kDotPart},
        NameCase{"Drive", "C:\\Windows\\a.dll", NameFault::kCharacter},
        NameCase{"DriveRelative", "c:a.dll", NameFault::kCharacter},
        NameCase{"AlternateStream", "a.txt:oculto", NameFault::kCharacter},
        NameCase{"Slash", "lib/a.dll", NameFault::kCharacter},
        NameCase{"SlashTraversal", "../a", NameFault::kCharacter},
        NameCase{"Wildcard", "a*.txt", NameFault::kCharacter},
        NameCase{"Question", "lib\\a?.txt", NameFault::kCharacter},
        NameCase{"Quote", "a\".txt", NameFault::kCharacter},
        NameCase{"LessThan", "a<b", NameFault::kCharacter},
        NameCase{"LineBreak", "a\r\n[b]", NameFault::kCharacter},
        NameCase{"Nul", std::string("a\0b", 3), NameFault::kCharacter},
        NameCase{"TrailingDot", "lib.\\a.dll", NameFault::kTrailingDot},
        NameCase{"TrailingSpace", "a.dll ", NameFault::kTrailingDot},
        NameCase{"Device", "NUL", NameFault::kDeviceName},
        NameCase{"DeviceWithExtension", "lib\\con.txt", NameFault::kDeviceName},
        NameCase{"DeviceFolder", "Aux\\a.dll", NameFault::kDeviceName},
        NameCase{"DeviceWithSpaceBeforeExtension", "prn .txt", NameFault::kDeviceName},
        NameCase{"Port", "COM1", NameFault::kDeviceName},
        NameCase{"PrinterPort", "lpt9.log", NameFault::kDeviceName},
        NameCase{"PortSuperscript", "COM¹", NameFault::kDeviceName},
        NameCase{"PrinterPortSuperscript", "lpt³.txt", NameFault::kDeviceName},
        // Port 0 is refused too: some releases of Windows list COM0 and LPT0 among the devices.
        NameCase{"PortZero", "COM0", NameFault::kDeviceName},
        NameCase{"PrinterPortZeroFolder", "Lpt0\\a.txt", NameFault::kDeviceName},
        NameCase{"ConsoleInput", "conin$", NameFault::kDeviceName},
        NameCase{"ShortNameOfTheLedger", "VERSI~1.DAT", NameFault::kShortName},
        NameCase{"ShortNameFolder", "PROGRA~1\\a.dll", NameFault::kShortName},
        NameCase{"Ledger", "Versión.Dat", NameFault::kReservedName},
        NameCase{"LedgerOtherCase", "VERSIÓN.DAT", NameFault::kReservedName},
        NameCase{"LedgerInAFolder", "lib\\versión.dat", NameFault::kReservedName},
        NameCase{"LedgerAsFolder", "Versión.Dat\\a.txt", NameFault::kReservedName},
        NameCase{"LedgerTemporary", "Versión.Dat.tmp", NameFault::kReservedName},
        NameCase{"Lock", "versión.dat.BLOQUEO", NameFault::kReservedName},
        // The last part carries ".BAK.gz" while installed: 248 + 7 = 255 fits.
        NameCase{"LastPartAtTheLimit", "d\\" + std::string(248, 'x'), NameFault::kNone},
        NameCase{"LastPartOverTheLimit", std::string(249, 'x'), NameFault::kPartTooLong},
        NameCase{"FolderAtTheLimit", std::string(255, 'd') + "\\a", NameFault::kNone},
        NameCase{"FolderOverTheLimit", std::string(256, 'd') + "\\a", NameFault::kPartTooLong},
        // Limits are counted as the system counts them.
        NameCase{"TooLongInUtf8Only", Euros(84), NameFault::kPartTooLong, NameFault::kNone},
        // The longest name an entry may have, 248 characters: 744 UTF-8 bytes, over Linux's
        // 255, while 248 + 7 UTF-16 units are exactly Windows' 255.
        NameCase{"LongestEntryOfEuros", Euros(248), NameFault::kPartTooLong, NameFault::kNone},
        NameCase{"LongestEntryOfEurosPlusOne", Euros(249), NameFault::kPartTooLong}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TargetNameTest, TheInstallersOwnFilesAreRefusedUnderTheNamesItUses) {
  for (const char* name : {kVersionFileName, kVersionTempFileName, kRunLockFileName}) {
    EXPECT_EQ(CheckTargetName(name), NameFault::kReservedName) << name;
  }
}

struct ClashCase {
  const char* name;
  std::vector<std::string> names;
  std::optional<NameClash::Kind> kind;
  size_t index = 0;  // the later of the two names
  size_t other = 0;
};

class NameClashTest : public ::testing::TestWithParam<ClashCase> {};

TEST_P(NameClashTest, FindsNamesThatCannotBeInstalledSideBySide) {
  const ClashCase& c = GetParam();
  const std::optional<NameClash> clash = FindNameClash(c.names);
  ASSERT_EQ(clash.has_value(), c.kind.has_value());
  if (!clash) return;
  EXPECT_EQ(clash->kind, *c.kind);
  EXPECT_EQ(clash->index, c.index);
  EXPECT_EQ(clash->other, c.other);
  const std::string description = DescribeNameClash(*clash, c.names);
  EXPECT_NE(description.find("\"" + c.names[c.index] + "\""), std::string::npos);
  EXPECT_NE(description.find("\"" + c.names[c.other] + "\""), std::string::npos);
}

using Kind = NameClash::Kind;

INSTANTIATE_TEST_SUITE_P(
    Packages, NameClashTest,
    ::testing::Values(
        ClashCase{"Distinct", {"a.txt", "lib\\a.txt", "lib\\b\\a.txt", "", ""}, std::nullopt},
        ClashCase{"SameFileNameInTwoFolders", {"es\\config.xml", "en\\config.xml"}, std::nullopt},
        ClashCase{"SameIgnoringCase", {"Datos.txt", "b", "DATOS.TXT"}, Kind::kSame, 2, 0},
        ClashCase{"SameAccentedIgnoringCase", {"lib\\Año.txt", "LIB\\AÑO.TXT"}, Kind::kSame, 1, 0},
        ClashCase{"TemporaryCopy", {"a.txt", "A.TXT.bak"}, Kind::kTemporaryCopy, 1, 0},
        ClashCase{"CompressedCopyInAFolder",
                  {"lib\\a.txt.BAK.gz", "lib\\a.txt"},
                  Kind::kTemporaryCopy,
                  0,
                  1},
        ClashCase{"TemporaryCopyAsFolder", {"a.txt", "a.txt.BAK\\b"}, Kind::kTemporaryCopy, 1, 0},
        ClashCase{"FileWhereAFolderIs", {"lib\\a.dll", "LIB"}, Kind::kFolder, 1, 0},
        ClashCase{"FileWhereADeeperFolderIs", {"a\\b", "a\\b\\c"}, Kind::kFolder, 1, 0}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace actualiza

namespace actualiza {
namespace {

// One spelling per folder: names are compared ignoring letter case within a package, so a folder
// spelled two ways would be one folder to the package and two to a file system that tells case
// apart.
TEST(FolderSpellingTest, AFolderSpelledTwoWaysIsFoundNamingBoth) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::optional<std::pair<size_t, size_t>> clash;  // the later name, then the earlier
  };
  for (const Case& c : std::vector<Case>{
           {"SameSpelling", {"lib\\a.dll", "lib\\b.dll", "lib\\x\\c", "a.txt", "A.TXT"}, {}},
           {"FileNamesMayDifferInCase", {"lib\\a.dll", "lib\\A.DLL"}, {}},
           {"TwoWays", {"lib\\a.dll", "b.txt", "LIB\\b.dll"}, std::pair<size_t, size_t>{2, 0}},
           {"Accented", {"datos\\ü\\a", "datos\\Ü\\b"}, std::pair<size_t, size_t>{1, 0}},
           {"DeeperFolder", {"a\\b\\c", "a\\B\\d"}, std::pair<size_t, size_t>{1, 0}},
           {"EmptyNamesTakeNoPart", {"", "lib\\a", ""}, {}}}) {
    SCOPED_TRACE(c.name);
    const std::optional<NameClash> clash = FindFolderSpellingClash(c.names);
    ASSERT_EQ(clash.has_value(), c.clash.has_value());
    if (!clash) continue;
    EXPECT_EQ(clash->kind, NameClash::Kind::kFolderSpelling);
    EXPECT_EQ(clash->index, c.clash->first);
    EXPECT_EQ(clash->other, c.clash->second);
    const std::string description = DescribeNameClash(*clash, c.names);
    EXPECT_NE(description.find("\"" + c.names[clash->index] + "\""), std::string::npos);
    EXPECT_NE(description.find("\"" + c.names[clash->other] + "\""), std::string::npos);
  }
}

// A record keeps its entry's spelling byte for byte, and the folders that the entries and the
// records before it spell.
TEST(SpellingRuleTest, RecordsKeepTheirEntriesAndFoldersSpellings) {
  SpellingRule rule({"a.txt", "lib\\b.dll", "", "Año\\c"});
  EXPECT_EQ(rule.Record("a.txt"), SpellingFault::kNone);
  EXPECT_EQ(rule.Record("A.TXT"), SpellingFault::kEntrySpelling);
  EXPECT_EQ(rule.Record("lib\\B.dll"), SpellingFault::kEntrySpelling);
  EXPECT_EQ(rule.Record("AÑO\\c"), SpellingFault::kEntrySpelling);
  // A record that matches no entry keeps the folders' spellings all the same.
  EXPECT_EQ(rule.Record("LIB\\nuevo.dll"), SpellingFault::kFolderSpelling);
  EXPECT_EQ(rule.Record("año\\nuevo"), SpellingFault::kFolderSpelling);
  EXPECT_EQ(rule.Record("lib\\nuevo.dll"), SpellingFault::kNone);
  // A folder that only a record spells is held to that record's spelling.
  EXPECT_EQ(rule.Record("extra\\uno"), SpellingFault::kNone);
  EXPECT_EQ(rule.Record("Extra\\dos"), SpellingFault::kFolderSpelling);
  EXPECT_EQ(rule.Record("extra\\dos"), SpellingFault::kNone);
}

}  // namespace
}  // namespace actualiza
