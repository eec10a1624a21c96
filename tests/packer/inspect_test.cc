#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "gzip_member.h"
#include "package/publisher_block.h"
#include "package_reader.h"
#include "platform/sha256.h"
#include "support/temp_dir.h"

namespace actualiza {
namespace {

std::string NoisyBytes(size_t size) {
  std::mt19937 random(42);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

std::vector<FixtureFile> ThreeFiles() {
  return {{"ventas.exe", NoisyBytes(6000)}, {"léame.txt", "hola\r\n"}, {"vacío.dat", ""}};
}

TEST(FixtureTest, SoundPackageReadsBackAndInspectsClean) {
  TempDir dir;
  FixtureOptions options;
  options.previous_settings_name = "Anterior";
  options.stamp_line_field = "01";
  Result<Fixture> fixture = MakeFixture(dir.path(), ThreeFiles(), options);
  ASSERT_TRUE(fixture.ok()) << fixture.error().description;
  EXPECT_EQ(fixture->program_path, dir / "upd.exe");
  EXPECT_EQ(fixture->base_path, dir / "upd");
  EXPECT_EQ(fixture->header_text,
            "Sistema,Anterior|/opt/Sistema|3|01|ventas.exe,261020241159|léame.txt,261020241159|"
            "vacío.dat,261020241159");
  EXPECT_EQ(fixture->first_record_pos,
            static_cast<int32_t>(options.program_image.size() + 12 + fixture->header_text.size() -
                                 2 + 1));  // two accented letters are one byte each on disk

  Result<std::vector<StoredRecord>> records = ReadBackRecords(fixture->program_path);
  ASSERT_TRUE(records.ok()) << records.error().description;
  ASSERT_EQ(records->size(), 3u);
  EXPECT_EQ((*records)[1].name, "léame.txt.BAK.gz");
  EXPECT_EQ((*records)[1].data, fixture->record_data[1]);
  EXPECT_EQ(*GunzipBytes((*records)[0].data), ThreeFiles()[0].content);

  std::ostringstream out;
  Result<size_t> defects = InspectPackage(fixture->program_path, out);
  ASSERT_TRUE(defects.ok());
  EXPECT_EQ(*defects, 0u) << out.str();
  EXPECT_NE(out.str().find("Paquete correcto"), std::string::npos);
  EXPECT_NE(out.str().find("sello 18/12/2024 13:26:43"), std::string::npos);
}

// Signing appends a certificate table behind volume 0; inspect reads the package before it and
// says where the signature starts.
TEST(FixtureTest, SignedInstallerOfSeveralVolumesInspectsClean) {
  TempDir dir;
  FixtureOptions options;
  options.program_image = MinimalWindowsImage(3001);
  options.volume_size = 3001 + 4000;
  Result<Fixture> fixture = MakeFixture(dir.path(), ThreeFiles(), options);
  ASSERT_TRUE(fixture.ok()) << fixture.error().description;
  ASSERT_GE(fixture->volume_paths.size(), 2u);
  const uint64_t unsigned_length = ReadFileBytes(fixture->program_path).size();
  Result<uint64_t> signature_at = AppendTestSignature(fixture->program_path);
  ASSERT_TRUE(signature_at.ok());
  ASSERT_GT(*signature_at, unsigned_length);  // zero bytes pad before the table

  std::ostringstream out;
  Result<size_t> defects = InspectPackage(fixture->program_path, out);
  ASSERT_TRUE(defects.ok());
  EXPECT_EQ(*defects, 0u) << out.str();
  EXPECT_NE(out.str().find("firmado: la firma empieza en la posición " +
                           std::to_string(*signature_at + 1) +
                           " y mide 1512 bytes; el paquete "
                           "termina en la posición " +
                           std::to_string(unsigned_length)),
            std::string::npos)
      << out.str();
  Result<std::vector<StoredRecord>> records = ReadBackRecords(fixture->program_path);
  ASSERT_TRUE(records.ok()) << records.error().description;
  EXPECT_EQ(*GunzipBytes((*records)[0].data), ThreeFiles()[0].content);
}

TEST(FixtureTest, MultiVolumePackageInspectsClean) {
  TempDir dir;
  FixtureOptions options;
  options.volume_size = 2048;
  Result<Fixture> fixture = MakeFixture(dir.path(), ThreeFiles(), options);
  ASSERT_TRUE(fixture.ok()) << fixture.error().description;
  ASSERT_GT(fixture->volume_paths.size(), 2u);
  EXPECT_EQ(fixture->volume_paths[2], dir / "upd2.bak");
  std::ostringstream out;
  Result<size_t> defects = InspectPackage(fixture->program_path, out);
  ASSERT_TRUE(defects.ok());
  EXPECT_EQ(*defects, 0u) << out.str();
  Result<std::vector<StoredRecord>> records = ReadBackRecords(fixture->program_path);
  ASSERT_TRUE(records.ok());
  EXPECT_EQ((*records)[0].data, fixture->record_data[0]);
  // The publisher's block gives the digest of every continuation volume, each file's own.
  EXPECT_NE(out.str().find("Bloque del publicador: versión 1"), std::string::npos) << out.str();
  for (size_t v = 1; v < fixture->volume_paths.size(); ++v) {
    auto file = SystemFileSystem().OpenRead(fixture->volume_paths[v]);
    ASSERT_TRUE(file.ok());
    const std::string hex = Sha256Hex(*DigestFile(**file, *(*file)->Length()));
    EXPECT_NE(out.str().find("SHA-256 del volumen " + std::to_string(v) + ": " + hex),
              std::string::npos)
        << out.str();
  }
}

// A volume 0 renamed after packing (signed into another name, say) looks for continuation
// volumes of its new name; inspect says which names it looked for.
TEST(FixtureTest, RenamedInstallerNamesTheVolumesItLookedFor) {
  TempDir dir;
  FixtureOptions options;
  options.volume_size = 2048;
  Result<Fixture> fixture = MakeFixture(dir.path(), ThreeFiles(), options);
  ASSERT_TRUE(fixture.ok()) << fixture.error().description;
  const std::string renamed = dir / "upd-firmado.exe";
  std::filesystem::rename(fixture->program_path, renamed);
  std::ostringstream out;
  Result<size_t> defects = InspectPackage(renamed, out);
  ASSERT_TRUE(defects.ok());
  EXPECT_GT(*defects, 0u);
  EXPECT_NE(out.str().find("falta el volumen 1: se buscó \"" + dir / "upd-firmado1.bak" +
                           "\" junto al programa"),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("como \"upd-firmado1.bak\" en un medio extraíble"), std::string::npos)
      << out.str();
}

struct DamageCase {
  const char* name;
  void (*damage)(std::vector<FixtureFile>& files, FixtureOptions& options);
  // Applied to the written package, when set.
  void (*after)(const Fixture& fixture);
  // A piece of the defect that inspection must report.
  const char* defect;
};

class DamagedPackageTest : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedPackageTest, InspectionReportsTheDefect) {
  TempDir dir;
  std::vector<FixtureFile> files = ThreeFiles();
  FixtureOptions options;
  GetParam().damage(files, options);
  Result<Fixture> fixture = MakeFixture(dir.path(), files, options);
  ASSERT_TRUE(fixture.ok()) << fixture.error().description;
  if (GetParam().after != nullptr) GetParam().after(*fixture);
  std::ostringstream out;
  Result<size_t> defects = InspectPackage(fixture->program_path, out);
  ASSERT_TRUE(defects.ok());
  EXPECT_GT(*defects, 0u) << out.str();
  EXPECT_NE(out.str().find(GetParam().defect), std::string::npos) << out.str();
}

void MultiVolume(FixtureOptions& options) { options.volume_size = 2048; }

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedPackageTest,
    testing::Values(
        DamageCase{"SignatureInOtherCase",
                   [](auto&, FixtureOptions& o) { o.signature = "TARNIVEL COMPRESOR BY QZM"; },
                   nullptr, "la firma del volumen 0"},
        DamageCase{"HeaderStampDiffers", [](auto&, FixtureOptions& o) { o.header_stamp = 45000.0; },
                   nullptr, "difiere del sello del trailer"},
        DamageCase{"BadGzip", [](auto& f, FixtureOptions&) { f[1].raw_data = "no es gzip"; },
                   nullptr, "no son un gzip correcto"},
        DamageCase{"GzipCrcWrong",
                   [](auto& f, FixtureOptions&) {
                     std::string member = *GzipBytes(f[1].content);
                     member[member.size() - 8] ^= 1;
                     f[1].raw_data = member;
                   },
                   nullptr, "no son un gzip correcto"},
        DamageCase{"RecordNameLeavesTheDirectory",
                   [](auto& f, FixtureOptions& o) {
                     f[1].record_name = "../x.BAK.gz";
                     o.header_text =
                         "Sistema|/opt|3|0|ventas.exe,261020241159|../x,261020241159|"
                         "vacío.dat,261020241159";
                   },
                   nullptr, "el registro \"../x.BAK.gz\": El nombre \"../x\""},
        DamageCase{"RecordNameClimbsOutOfTheDirectory",
                   [](auto& f, FixtureOptions& o) {
                     f[1].record_name = "lib\\..\\..\\x.BAK.gz";
                     o.header_text =
                         "Sistema|/opt|3|0|ventas.exe,261020241159|lib\\..\\..\\x,261020241159|"
                         "vacío.dat,261020241159";
                   },
                   nullptr, "el registro \"lib\\..\\..\\x.BAK.gz\": El nombre"},
        DamageCase{"NameLengthZero", [](auto& f, FixtureOptions&) { f[0].name_length = 0; },
                   nullptr, "nombre de 0 bytes"},
        DamageCase{"NameLength256", [](auto& f, FixtureOptions&) { f[2].name_length = 256; },
                   nullptr, "nombre de 256 bytes"},
        DamageCase{"FewerRecordsThanCount", [](auto&, FixtureOptions& o) { o.records_written = 2; },
                   nullptr, "registro 3"},
        DamageCase{"CountAboveEntries", [](auto&, FixtureOptions& o) { o.file_count_field = "4"; },
                   nullptr, "anuncia 4 archivos y lista 3"},
        DamageCase{"CountZero", [](auto&, FixtureOptions& o) { o.file_count_field = "0"; }, nullptr,
                   "el número de archivos \"0\""},
        DamageCase{"RecordWithoutEntry",
                   [](auto& f, FixtureOptions&) { f[0].record_name = "otro.BAK.gz"; }, nullptr,
                   "no corresponde a ninguna entrada"},
        DamageCase{"TruncatedLastVolume",
                   [](auto&, FixtureOptions& o) {
                     MultiVolume(o);
                     o.truncate = std::pair<size_t, uint64_t>{3, 40};
                   },
                   nullptr, "trailer del volumen 3"},
        // A volume cut short is told as such, and what to do about it.
        DamageCase{"TruncatedVolumeIsIncomplete",
                   [](auto&, FixtureOptions& o) {
                     MultiVolume(o);
                     o.truncate = std::pair<size_t, uint64_t>{1, 100};
                   },
                   nullptr,
                   "está incompleto (cortado al copiarlo o al descargarlo); consígalo de nuevo"},
        DamageCase{"VolumeCutBelowItsTrailer", [](auto&, FixtureOptions& o) { MultiVolume(o); },
                   [](const Fixture& f) {
                     WriteFileBytes(f.volume_paths[2],
                                    ReadFileBytes(f.volume_paths[2]).substr(0, 20));
                   },
                   "mide 20 bytes, menos que un trailer: está incompleto"},
        // One spelling per package, as the installer holds it.
        DamageCase{"RecordInOtherCaseThanItsEntry",
                   [](auto& f, FixtureOptions&) { f[0].record_name = "VENTAS.EXE.BAK.gz"; },
                   nullptr,
                   "el registro \"VENTAS.EXE.BAK.gz\" escribe su nombre con otras mayúsculas que "
                   "su entrada \"ventas.exe\""},
        DamageCase{
            "EntriesSpellAFolderTwoWays",
            [](auto& f, FixtureOptions& o) {
              f[0].record_name = "lib\\ventas.exe.BAK.gz";
              f[1].record_name = "LIB\\léame.txt.BAK.gz";
              o.header_text =
                  "Sistema|/opt|3|0|lib\\ventas.exe,261020241159|LIB\\léame.txt,261020241159|"
                  "vacío.dat,261020241159";
            },
            nullptr,
            "Los nombres \"lib\\ventas.exe\" y \"LIB\\léame.txt\" escriben la misma carpeta"},
        DamageCase{"RecordSpellsAFolderOtherwise",
                   [](auto& f, FixtureOptions& o) {
                     f[0].record_name = "lib\\ventas.exe.BAK.gz";
                     f[1].record_name = "Lib\\otro.txt.BAK.gz";
                     o.header_text =
                         "Sistema|/opt|3|0|lib\\ventas.exe,261020241159|léame.txt,261020241159|"
                         "vacío.dat,261020241159";
                   },
                   nullptr,
                   "el registro \"Lib\\otro.txt.BAK.gz\" escribe una carpeta con otras mayúsculas"},
        DamageCase{"ContinuationStampWrong",
                   [](auto&, FixtureOptions& o) {
                     MultiVolume(o);
                     o.continuation_trailers[1].stamp = 1.0;
                   },
                   nullptr, "el sello del volumen 1"},
        DamageCase{"ContinuationLengthOneOff",
                   [](auto&, FixtureOptions& o) {
                     MultiVolume(o);
                     o.continuation_trailers[2].first_field = 2048 - 1;
                   },
                   nullptr, "el trailer del volumen 2"},
        DamageCase{"ContinuationSignatureInOtherCase",
                   [](auto&, FixtureOptions& o) {
                     MultiVolume(o);
                     o.continuation_trailers[1].signature = "tarnivel compresor by qzm";
                   },
                   nullptr, "la firma del volumen 1"},
        DamageCase{"ContinuationByteAltered", [](auto&, FixtureOptions& o) { MultiVolume(o); },
                   [](const Fixture& f) {
                     std::string bytes = ReadFileBytes(f.volume_paths[1]);
                     bytes[0] ^= 1;
                     WriteFileBytes(f.volume_paths[1], bytes);
                   },
                   ") no es el que firmó el publicador: su SHA-256 es"},
        DamageCase{"ContinuationVolumesSwapped", [](auto&, FixtureOptions& o) { MultiVolume(o); },
                   [](const Fixture& f) {
                     const std::string first = ReadFileBytes(f.volume_paths[1]);
                     WriteFileBytes(f.volume_paths[1], ReadFileBytes(f.volume_paths[2]));
                     WriteFileBytes(f.volume_paths[2], first);
                   },
                   "Defecto: el volumen 1 ("},
        DamageCase{"MissingContinuationVolume", [](auto&, FixtureOptions& o) { MultiVolume(o); },
                   [](const Fixture& f) { std::filesystem::remove(f.volume_paths[1]); },
                   "falta el volumen 1: se buscó"},
        // Bytes appended to a volume that ends inside a record move its trailer away from
        // where the reader switches (in a package without digests, which would name the volume
        // as not the publisher's first).
        DamageCase{"VolumeLongerThanTheReaderExpects",
                   [](auto&, FixtureOptions& o) {
                     MultiVolume(o);
                     o.publisher_block = false;
                   },
                   [](const Fixture& f) {
                     std::string bytes = ReadFileBytes(f.volume_paths[1]);
                     bytes.insert(bytes.size() - 37, "x");
                     std::string length;
                     EncodeInt32(static_cast<int32_t>(bytes.size()), length);
                     bytes.replace(bytes.size() - 37, 4, length);
                     WriteFileBytes(f.volume_paths[1], bytes);
                   },
                   "el lector deja el volumen 1"}),
    [](const testing::TestParamInfo<DamageCase>& p) { return std::string(p.param.name); });

// A program cut short before its package's end says so, and what to do about it.
TEST(InspectTest, ProgramCutShortIsIncomplete) {
  TempDir dir;
  Result<Fixture> fixture = MakeFixture(dir.path(), ThreeFiles(), FixtureOptions());
  ASSERT_TRUE(fixture.ok()) << fixture.error().description;
  const std::string bytes = ReadFileBytes(fixture->program_path);
  WriteFileBytes(fixture->program_path, bytes.substr(0, bytes.size() - 30));
  std::ostringstream out;
  Result<size_t> defects = InspectPackage(fixture->program_path, out);
  ASSERT_FALSE(defects.ok());
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(defects.error().description.find("no contiene un paquete completo"), std::string::npos)
      << defects.error().description;
  EXPECT_NE(defects.error().description.find("consígalo de nuevo"), std::string::npos);
}

// Nothing taken from a package reaches the terminal raw: the names, the header's fields and the
// record names with control characters (an escape sequence, a bell, a line break, a C1 control)
// are shown escaped, and no forged line appears.
TEST(InspectTest, NeverPrintsAPackagesControlCharacters) {
  TempDir dir;
  std::vector<FixtureFile> files = ThreeFiles();
  const std::string hostile = "\x1B]0;t\x07\x1B[2J\nPaquete correcto\r\xC2\x81";
  files[1].record_name = "le" + hostile + ".BAK.gz";
  FixtureOptions options;
  options.header_text = "Sis" + hostile + "|/opt" + hostile + "|3|0" + hostile +
                        "|ventas.exe,261020241159|le" + hostile + ",261020241159|vacío.dat,2610" +
                        hostile;
  options.publisher_block = false;
  Result<Fixture> fixture = MakeFixture(dir.path(), files, options);
  ASSERT_TRUE(fixture.ok()) << fixture.error().description;
  std::ostringstream out;
  Result<size_t> defects = InspectPackage(fixture->program_path, out);
  ASSERT_TRUE(defects.ok());
  const std::string text = out.str();
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    ASSERT_TRUE(c >= 0x20 || c == '\n') << "a raw control character at " << i << ":\n" << text;
    ASSERT_NE(c, 0x7F);
    if (c == 0xC2 && i + 1 < text.size()) {
      const unsigned char next = static_cast<unsigned char>(text[i + 1]);
      ASSERT_FALSE(next >= 0x80 && next <= 0x9F) << "a raw C1 control at " << i;
    }
  }
  EXPECT_NE(text.find("\\x1B]0;t\\x07"), std::string::npos) << text;
  EXPECT_NE(text.find("\\u0081"), std::string::npos) << text;
  // "Paquete correcto" never starts a line of its own.
  EXPECT_EQ(text.find("\nPaquete correcto"), std::string::npos) << text;
}

TEST(ShownTextTest, EscapesControlsAndBytesThatAreNotUtf8) {
  EXPECT_EQ(ShownText("año\\lib"), "año\\lib");
  EXPECT_EQ(ShownText("a\tb\nc\x7F"), "a\\x09b\\x0Ac\\x7F");
  EXPECT_EQ(ShownText("\xC2\x9B[31m"), "\\u009B[31m");
  EXPECT_EQ(ShownText("\x9B\xC3"), "\\x9B\\xC3");
  EXPECT_EQ(ShownText("€ \xF0\x9F\x98\x80"), "€ \xF0\x9F\x98\x80");
}

TEST(FixtureTest, RefusesAnOrderThatCannotBeSplit) {
  TempDir dir;
  std::vector<FixtureFile> files;
  for (int i = 0; i < 30; ++i) files.push_back({"f" + std::to_string(i), "x"});
  FixtureOptions options;
  options.volume_size = 600;
  EXPECT_FALSE(MakeFixture(dir.path(), files, options).ok());
}

}  // namespace
}  // namespace actualiza
