// Start-up walks the structure of the records before any window appears: a package damaged in
// a record header, a record name or a continuation volume beside the program is refused before
// anything can change, with the message the reader would show on reaching the damage.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "package/package_format.h"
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
                      kA + kB, {}, -1}),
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

}  // namespace
}  // namespace actualiza
