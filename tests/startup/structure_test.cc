// Start-up walks the structure of the records before any window appears: a package damaged in
// a record header, a record name or a continuation volume beside the program is refused before
// anything can change, with the message the reader would show on reaching the damage.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "package/package_format.h"
#include "package_writer.h"
#include "platform/cp1252.h"
#include "startup/startup_fixture.h"

namespace actualiza {
namespace {

std::string Record(const std::string& name, int32_t data_length, const std::string& data) {
  std::string out;
  EncodeInt32(static_cast<int32_t>(name.size()), out);
  out += name;
  EncodeInt32(data_length, out);
  return out + data;
}

std::string Volume(const std::string& data, int32_t length_delta = 0, DateTime stamp = kStamp) {
  std::string out = data;
  EncodeInt32(static_cast<int32_t>(data.size()) + kTrailerSize + length_delta, out);
  EncodeDouble(stamp, out);
  return out + std::string(PackageSignature);
}

struct StructureCase {
  const char* name;
  std::string header_text;
  std::string records;                    // in volume 0
  std::vector<std::string> continuations;  // whole volumes, written beside the program
  // The volume named by the damaged-package message, -1 for start-up's own message naming the
  // program, or nothing when start-up goes on to the window.
  std::optional<int> damaged;
};

class StructureTest : public StartupTest, public ::testing::WithParamInterface<StructureCase> {};

TEST_P(StructureTest, DamageIsFoundBeforeAnyWindow) {
  const StructureCase& c = GetParam();
  PackageSpec spec;
  spec.header_text = c.header_text;
  spec.records = c.records;
  const std::string program = WriteProgram(spec);
  const std::string base = ExeBasePathOf(program);
  for (size_t n = 1; n <= c.continuations.size(); ++n) {
    WriteFileBytes(base + std::to_string(n) + ".bak", c.continuations[n - 1]);
  }
  const ExitStatus status = Run(program);
  if (!c.damaged) {
    EXPECT_EQ(status, ExitStatus::kSuccess);
    EXPECT_TRUE(dialogs_.boxes().empty());
    EXPECT_TRUE(windows_.Called("ShowLocationWindow"));
    return;
  }
  EXPECT_EQ(status, ExitStatus::kBadPackage);
  const std::string volume = *c.damaged < 0   ? "actualiza"
                             : *c.damaged == 0 ? program
                                               : base + std::to_string(*c.damaged) + ".bak";
  EXPECT_EQ(OnlyBox().text,
            "Archivo: " + volume + " Corrompido\rFavor de conseguir la actualización de nuevo");
  EXPECT_EQ(OnlyBox().icon, Icon::kError);
  EXPECT_FALSE(windows_.Called("ShowBackdrop"));
  EXPECT_FALSE(windows_.Called("ShowLocationWindow"));
}

const std::string kTwo = "Nomina|/opt/nomina|2|0|a.txt,261020241159|b.txt,261020241159";
const std::string kA = Record("a.txt.BAK.gz", 3, "aaa");
const std::string kB = Record("b.txt.BAK.gz", 2, "bb");
// Record a crosses into volume 1 after one chunk; b follows it there.
const std::string kLongA = Record("a.txt.BAK.gz", 700, std::string(512, 'a'));
const std::string kRestOfA = std::string(188, 'a');

INSTANTIATE_TEST_SUITE_P(
    Packages, StructureTest,
    ::testing::Values(
        StructureCase{"Sound", kTwo, kA + kB, {}, std::nullopt},
        StructureCase{"SoundAcrossVolumes", kTwo, kLongA, {Volume(kRestOfA + kB)}, std::nullopt},
        // Volume 1 will come on removable media: it is checked when it comes.
        StructureCase{"NextVolumeNotBeside", kTwo, kLongA, {}, std::nullopt},
        // The last record's data reaches a volume that is not there: nothing of it is needed
        // before the run decides about the record.
        StructureCase{"LastRecordBeyondTheVolumes", kTwo, kA + Record("b.txt.BAK.gz", 5000, "bb"),
                      {}, std::nullopt},
        StructureCase{"NameLeavesTheDirectory", kTwo, kA + Record("../b.txt.BAK.gz", 2, "bb"), {},
                      0},
        StructureCase{"AbsoluteName", kTwo, kA + Record("/tmp/b.txt.BAK.gz", 2, "bb"), {}, 0},
        StructureCase{"EmptyTargetName", kTwo, kA + Record(".BAK.gz", 2, "bb"), {}, 0},
        StructureCase{"NameLengthZero", kTwo, kA + std::string(4, '\0') + std::string(20, 'x'),
                      {}, 0},
        StructureCase{"NegativeDataLength", kTwo, kA + Record("b.txt.BAK.gz", -5, "bbbbbbb"), {},
                      0},
        StructureCase{"FewerRecordsThanCounted", kTwo, kA, {}, 0},
        StructureCase{"HeaderRunsIntoTheTrailer", kTwo, kA + std::string("\x0c\0\0\0b.tx", 8), {},
                      0},
        StructureCase{"RecordNamedLikeATemporaryCopy", kTwo,
                      kA + Record("a.txt.BAK.BAK.gz", 2, "bb"), {}, 0},
        StructureCase{"DamagedHeaderInVolume1", kTwo, kLongA,
                      {Volume(kRestOfA + Record("../b.txt.BAK.gz", 2, "bb"))}, 1},
        StructureCase{"Volume1WithAnotherStamp", kTwo, kLongA,
                      {Volume(kRestOfA + kB, 0, kStamp + 1)}, 1},
        StructureCase{"Volume1LengthOneOff", kTwo, kLongA, {Volume(kRestOfA + kB, 1)}, 1},
        // The last record reaches volume 1, which lies beside the program damaged.
        StructureCase{"LastRecordReachesADamagedVolume", kTwo,
                      kA + Record("b.txt.BAK.gz", 700, std::string(512, 'b')),
                      {Volume(std::string(188, 'b'), 0, kStamp + 1)}, 1},
        // Entries named like another entry's temporary copies.
        StructureCase{"EntryAndItsBak", "Nomina|/opt/nomina|2|0|a.txt,261020241159|A.TXT.bak,261020241159",
                      kA + Record("A.TXT.bak.BAK.gz", 2, "bb"), {}, -1},
        StructureCase{"EntryAndItsCompressedCopy",
                      "Nomina|/opt/nomina|2|0|a.txt,261020241159|a.txt.BAK.gz,261020241159",
                      kA + kB, {}, -1},
        // One spelling per package. Entries that spell one folder two ways:
        StructureCase{"EntriesSpellAFolderTwoWays",
                      "Nomina|/opt/nomina|2|0|lib\\a.dll,261020241159|LIB\\b.dll,261020241159",
                      Record("lib\\a.dll.BAK.gz", 2, "aa") + Record("LIB\\b.dll.BAK.gz", 2, "bb"),
                      {}, -1},
        StructureCase{"EntriesSpellAnAccentedFolderTwoWays",
                      "Nomina|/opt/nomina|2|0|" + Utf8ToCp1252("datos\\ü\\a,261020241159|") +
                          Utf8ToCp1252("datos\\Ü\\b,261020241159"),
                      Record(Utf8ToCp1252("datos\\ü\\a.BAK.gz"), 2, "aa") +
                          Record(Utf8ToCp1252("datos\\Ü\\b.BAK.gz"), 2, "bb"),
                      {}, -1},
        // A record in another letter case than its entry: the ledger would name "a.txt".
        StructureCase{"RecordInOtherCaseThanItsEntry", kTwo, Record("A.TXT.BAK.gz", 3, "aaa") + kB,
                      {}, 0},
        // A record that matches no entry spells an entry's folder otherwise.
        StructureCase{"RecordSpellsAnEntrysFolderOtherwise",
                      "Nomina|/opt/nomina|2|0|lib\\a.dll,261020241159|b.txt,261020241159",
                      Record("lib\\a.dll.BAK.gz", 2, "aa") + Record("LIB\\c.dll.BAK.gz", 2, "cc"),
                      {}, 0},
        StructureCase{"RecordsOfFoldersSpelledAlike",
                      "Nomina|/opt/nomina|2|0|lib\\a.dll,261020241159|lib\\b.dll,261020241159",
                      Record("lib\\b.dll.BAK.gz", 2, "bb") + Record("lib\\a.dll.BAK.gz", 2, "aa"),
                      {}, std::nullopt},
        // In volume 1, beside the program: refused before anything changes too.
        StructureCase{"RecordInOtherCaseInVolume1", kTwo, kLongA,
                      {Volume(kRestOfA + Record("B.txt.BAK.gz", 2, "bb"))}, 1}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace actualiza

namespace actualiza {
namespace {

// A directory setting that is not UTF-8 (Latin-1 bytes) is the target directory byte for byte.
TEST_F(StartupTest, DirectorySettingThatIsNotUtf8IsKeptByteForByte) {
  WriteSettings("Nomina", "Directorio= /datos/A\xF1o \xE9xito \nPrograma=n\xF3mina.exe\n");
  ASSERT_EQ(Run(PackageSpec()), ExitStatus::kSuccess);
  EXPECT_EQ(state_.TargetDir, "/datos/A\xF1o \xE9xito");
  EXPECT_EQ(state_.ProgramFile, "n\xF3mina.exe");
}

// The names of a package, safe or hostile. A hostile set is refused by the packaging tool, with a
// message that names `culprit`, and by start-up before any window, whether the names stand in
// the header's entries or only in the record names.
struct PathCase {
  const char* name;
  std::vector<std::string> names;  // UTF-8
  std::optional<std::string> culprit;
};

class PathRuleTest : public StartupTest, public ::testing::WithParamInterface<PathCase> {
 protected:
  ExitStatus StartWith(const std::vector<std::string>& entries,
                       const std::vector<std::string>& records) {
    std::string header = "Nomina|/opt/nomina|" + std::to_string(entries.size()) + "|0";
    for (const std::string& entry : entries) header += "|" + Utf8ToCp1252(entry) + ",261020241159";
    PackageSpec spec;
    spec.header_text = header;
    spec.records = "";
    for (const std::string& record : records) {
      *spec.records += Record(Utf8ToCp1252(record) + std::string(kRecordSuffix), 1, "x");
    }
    dialogs_ = ScriptedDialogs();
    return Run(WriteProgram(spec));
  }
};

TEST_P(PathRuleTest, RefusedAtPackingAndAtStartUp) {
  const PathCase& c = GetParam();
  PackageOptions options;
  options.system_name = "Nomina";
  options.directory = "/opt/nomina";
  std::vector<PackageFile> files;
  for (const std::string& name : c.names) files.push_back({name, 45000.0, ""});
  const Status packed = ValidatePackage(options, files);
  std::vector<std::string> harmless;
  for (size_t i = 0; i < c.names.size(); ++i) harmless.push_back("n" + std::to_string(i));
  const ExitStatus by_entries = StartWith(c.names, c.names);
  const ExitStatus by_records = StartWith(harmless, c.names);
  if (!c.culprit) {
    EXPECT_TRUE(packed.ok()) << packed.error().description;
    EXPECT_EQ(by_entries, ExitStatus::kSuccess);
    EXPECT_EQ(by_records, ExitStatus::kSuccess);
    return;
  }
  ASSERT_FALSE(packed.ok());
  EXPECT_NE(packed.error().description.find("\"" + *c.culprit + "\""), std::string::npos)
      << packed.error().description;
  EXPECT_EQ(by_entries, ExitStatus::kBadPackage);
  EXPECT_EQ(by_records, ExitStatus::kBadPackage);
  EXPECT_EQ(OnlyBox().text, "Archivo: " + dir_ / "actualiza" +
                                " Corrompido\rFavor de conseguir la actualización de nuevo");
  EXPECT_FALSE(windows_.Called("ShowBackdrop"));
}

INSTANTIATE_TEST_SUITE_P(
    Names, PathRuleTest,
    ::testing::Values(
        PathCase{"Folders", {"lib\\motor.dll", "locales\\es\\textos.qm", "Año 2024\\índice.txt"},
                 std::nullopt},
        PathCase{"SameNameInTwoFolders", {"es\\config.xml", "en\\config.xml"}, std::nullopt},
        PathCase{"Traversal", {"a.txt", "lib\\..\\..\\b.txt"}, "lib\\..\\..\\b.txt"},
        PathCase{"Absolute", {"\\etc\\b.txt"}, "\\etc\\b.txt"},
        PathCase{"Drive", {"C:\\b.txt"}, "C:\\b.txt"},
        PathCase{"SlashSeparator", {"lib/b.txt"}, "lib/b.txt"},
        PathCase{"Device", {"lib\\aux.dll"}, "lib\\aux.dll"},
        PathCase{"Ledger", {"a.txt", "Versión.Dat"}, "Versión.Dat"},
        PathCase{"LedgerInAFolder", {"datos\\VERSIÓN.DAT"}, "datos\\VERSIÓN.DAT"},
        PathCase{"LedgerTemporary", {"versión.dat.TMP"}, "versión.dat.TMP"},
        PathCase{"CaseCollision", {"Datos.txt", "DATOS.TXT"}, "DATOS.TXT"},
        PathCase{"CaseCollisionInFolders", {"Lib\\a.dll", "lib\\A.DLL"}, "lib\\A.DLL"},
        PathCase{"FileAndFolder", {"lib", "lib\\a.dll"}, "lib"},
        PathCase{"TooLong", {"d\\" + std::string(249, 'x')}, "d\\" + std::string(249, 'x')}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace actualiza
