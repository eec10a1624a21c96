#include "package_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "gzip_member.h"
#include "package/package_format.h"
#include "package_reader.h"
#include "platform/cp1252.h"
#include "platform/sha256.h"
#include "support/temp_dir.h"

namespace actualiza {
namespace {

std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

int32_t Int32At(const std::string& bytes, size_t at) {
  return DecodeInt32(reinterpret_cast<const std::byte*>(bytes.data()) + at);
}

double DoubleAt(const std::string& bytes, size_t at) {
  return DecodeDouble(reinterpret_cast<const std::byte*>(bytes.data()) + at);
}

// Walks the volumes as they were laid out, without the reader's chunk count, and checks every
// condition on where a volume may end. Returns the stored data of each record, in package order.
std::vector<std::string> CheckVolumeEnds(const std::vector<std::string>& volume_paths) {
  std::vector<std::string> data;
  const std::string volume0 = ReadFileBytes(volume_paths[0]);
  const size_t p = static_cast<size_t>(Int32At(volume0, volume0.size() - 37));
  const DateTime stamp = DoubleAt(volume0, volume0.size() - 33);
  const size_t text_length = static_cast<size_t>(Int32At(volume0, p - 1 + 8));
  const std::string text = volume0.substr(p - 1 + 12, text_length);
  const size_t count = std::stoul(text.substr(text.find('|', text.find('|') + 1) + 1));
  size_t position = p - 1 + 12 + text_length;
  uint64_t carried = 0;      // data of the crossing record still to come
  uint64_t first_chunk = 0;  // its chunk that the reader copies without testing
  for (size_t v = 0; v < volume_paths.size(); ++v) {
    SCOPED_TRACE("volume " + std::to_string(v));
    const std::string bytes = v == 0 ? volume0 : ReadFileBytes(volume_paths[v]);
    const size_t end = bytes.size() - kTrailerSize;
    EXPECT_EQ(bytes.substr(end + 12), PackageSignature);
    EXPECT_EQ(DoubleAt(bytes, end + 4), stamp);
    if (v > 0) {
      EXPECT_EQ(Int32At(bytes, end), static_cast<int32_t>(bytes.size()));
      position = 0;
    }
    bool crossed = false;
    uint64_t headers = 0;
    auto take = [&](uint64_t stored_before, uint64_t total) {
      const uint64_t left = total - stored_before;
      const uint64_t here = std::min<uint64_t>(left, end - position);
      data.back() += bytes.substr(position, here);
      position += here;
      if (here < left) {
        crossed = true;
        const uint64_t stored = stored_before + here;
        EXPECT_EQ(stored % ChunkSize, 0u) << "stored " << stored;
        const uint64_t chunk = std::min<uint64_t>(ChunkSize, total - stored);
        EXPECT_LT(36 + headers, chunk);
        carried = total - stored;
        first_chunk = chunk;
      } else {
        carried = 0;
      }
    };
    if (carried > 0) {
      EXPECT_GE(std::min<uint64_t>(carried, end), first_chunk);
      const uint64_t total = data.back().size() + carried;
      take(data.back().size(), total);
    }
    while (!crossed && data.size() < count && position < end) {
      const size_t name_length = static_cast<size_t>(Int32At(bytes, position));
      headers += 8 + name_length;
      const uint64_t size = static_cast<uint64_t>(Int32At(bytes, position + 4 + name_length));
      position += 8 + name_length;
      EXPECT_LE(position, end) << "a record header runs into the trailer";
      data.emplace_back();
      take(0, size);
    }
    if (v + 1 < volume_paths.size()) {
      EXPECT_TRUE(crossed) << "a volume that is not the last ends between records";
    } else {
      EXPECT_EQ(data.size(), count);
      EXPECT_EQ(carried, 0u);
      EXPECT_EQ(position, end) << "bytes between the last record and the trailer";
    }
  }
  return data;
}

struct InputFile {
  std::string name;
  std::string content;
};

class WriterTest : public testing::Test {
 protected:
  // Writes the contents to disk and returns the files to publish.
  std::vector<PackageFile> Files(const std::vector<InputFile>& inputs) {
    std::filesystem::create_directories(dir_ / "in");
    std::vector<PackageFile> files;
    int minute = 0;
    for (const InputFile& input : inputs) {
      const std::string path = dir_ / ("in/" + std::to_string(files.size()));
      WriteFileBytes(path, input.content);
      files.push_back(PackageFile{input.name, *MakeDateTime(2024, 10, 26, 11, minute++), path});
    }
    return files;
  }
  std::string Program() {
    const std::string path = dir_ / "program";
    WriteFileBytes(path, program_);
    return path;
  }
  PackageOptions Options() {
    PackageOptions options;
    options.system_name = "Ventas";
    options.directory = "/opt/ventas";
    options.stamp = 45644.5;
    return options;
  }

  TempDir dir_;
  std::string program_ = RandomBytes(3000, 99);
};

// The image the caller checked is the image written, whatever the program's file holds by then;
// the file still gives volume 0 its permission bits.
TEST_F(WriterTest, WritesTheSharedProgramImageWithTheProgramsPermissions) {
  const std::string program = Program();
#ifndef _WIN32  // Windows keeps only a read-only attribute
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
#endif
  PackageOptions options = Options();
  const std::string checked = RandomBytes(2000, 7);
  options.program_image = std::make_shared<const std::string>(checked);
  Result<WrittenPackage> written =
      WritePackage(program, dir_ / "upd", Files({{"a.txt", "a"}}), options);
  ASSERT_TRUE(written.ok()) << written.error().description;
  const std::string volume = ReadFileBytes(dir_ / "upd");
  EXPECT_EQ(volume.substr(0, checked.size()), checked);
  EXPECT_EQ(Int32At(volume, volume.size() - 37), static_cast<int32_t>(checked.size() + 1));
#ifndef _WIN32
  EXPECT_EQ(std::filesystem::status(dir_ / "upd").permissions(), std::filesystem::perms::owner_all);
#endif
}

// Taken of the output of the writer before it cut large members in pieces.
constexpr char kDigestBeforePieces[] =
    "7b9497fe5517bad16dd5456096e72658d92e0cf4db08fe0cb8145a7047560667";

// A package whose records are all below the size at which members are cut in pieces is byte for
// byte what writers made before pieces existed: the digest was taken of the output of a writer
// without them. Its largest file is just below that size, and compresses.
TEST_F(WriterTest, PackageWithoutLargeRecordsIsAsBefore) {
  std::string text;
  for (int i = 0; text.size() < (size_t{4} << 20) - 1; ++i) {
    text += "línea " + std::to_string(i * 7919 % 100003) + " de un archivo de texto\r\n";
  }
  text.resize((size_t{4} << 20) - 1);
  const std::vector<InputFile> inputs = {
      {"ventas.exe", RandomBytes(70000, 1)}, {"informe.txt", text}, {"vacío.dat", ""}};
  Result<WrittenPackage> written =
      WritePackage(Program(), dir_ / "upd.exe", Files(inputs), Options());
  ASSERT_TRUE(written.ok()) << written.error().description;
  const std::string volume = ReadFileBytes(dir_ / "upd.exe");
  Sha256 digest;
  digest.Update(std::as_bytes(std::span(volume)));
  Result<Sha256Digest> sum = digest.Finish();
  ASSERT_TRUE(sum.ok());
  EXPECT_EQ(Sha256Hex(*sum), kDigestBeforePieces);
}

TEST_F(WriterTest, SingleVolumeRoundTrip) {
  const std::vector<InputFile> inputs = {
      {"ventas.exe", RandomBytes(70000, 1)}, {"Canción.txt", "letra\r\n"}, {"vacío.dat", ""}};
  PackageOptions options = Options();
  options.previous_settings_name = "VentasViejo";
  options.write_stamp_line = true;
  Result<WrittenPackage> written =
      WritePackage(Program(), dir_ / "upd.exe", Files(inputs), options);
  ASSERT_TRUE(written.ok()) << written.error().description;
  ASSERT_EQ(written->volume_paths.size(), 1u);

  const std::string volume = ReadFileBytes(dir_ / "upd.exe");
  EXPECT_EQ(volume.substr(0, program_.size()), program_);
  EXPECT_EQ(Int32At(volume, volume.size() - 37), static_cast<int32_t>(program_.size() + 1));
  EXPECT_EQ(DoubleAt(volume, program_.size()), 45644.5);
  const std::string expected_text =
      "Ventas,VentasViejo|/opt/ventas|3|1|ventas.exe,261020241100|Canci\xF3n.txt,261020241101|"
      "vac\xEDo.dat,261020241102";
  EXPECT_EQ(Int32At(volume, program_.size() + 8), static_cast<int32_t>(expected_text.size()));
  EXPECT_EQ(volume.substr(program_.size() + 12, expected_text.size()), expected_text);
  EXPECT_EQ(written->first_record_pos,
            static_cast<int32_t>(program_.size() + 12 + expected_text.size() + 1));

  std::vector<std::string> data = CheckVolumeEnds(written->volume_paths);
  Result<std::vector<StoredRecord>> records = ReadBackRecords(dir_ / "upd.exe");
  ASSERT_TRUE(records.ok()) << records.error().description;
  ASSERT_EQ(records->size(), inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ((*records)[i].name, inputs[i].name + ".BAK.gz");
    EXPECT_EQ((*records)[i].data, data[i]);
    Result<std::string> content = GunzipBytes((*records)[i].data);
    ASSERT_TRUE(content.ok());
    EXPECT_EQ(*content, inputs[i].content);
  }
}

struct SplitCase {
  const char* name;
  uint64_t volume_size;
  std::vector<size_t> file_sizes;
  bool keep_order = false;
};

std::vector<size_t> SmallAndLarge() {
  std::vector<size_t> sizes(30, 200);
  sizes.push_back(50000);
  return sizes;
}

// The shape that an order filling each volume serves: one large file, some middle ones, many
// small ones.
std::vector<size_t> LargeMiddleAndSmall() {
  std::vector<size_t> sizes = {100000};
  sizes.insert(sizes.end(), 40, 1000);
  sizes.insert(sizes.end(), 300, 100);
  return sizes;
}

class VolumeSplitTest : public WriterTest, public testing::WithParamInterface<SplitCase> {};

TEST_P(VolumeSplitTest, EveryVolumeEndsWhereTheReaderSwitches) {
  std::vector<InputFile> inputs;
  for (size_t size : GetParam().file_sizes) {
    inputs.push_back({"f" + std::to_string(inputs.size()) + ".bin",
                      RandomBytes(size, static_cast<uint32_t>(inputs.size()))});
  }
  PackageOptions options = Options();
  options.volume_size = GetParam().volume_size;
  options.keep_record_order = GetParam().keep_order;
  Result<WrittenPackage> written =
      WritePackage(Program(), dir_ / "upd.exe", Files(inputs), options);
  ASSERT_TRUE(written.ok()) << written.error().description;
  EXPECT_GT(written->volume_paths.size(), 1u);
  for (const std::string& path : written->volume_paths) {
    EXPECT_LE(ReadFileBytes(path).size(), GetParam().volume_size) << path;
  }
  EXPECT_EQ(written->volume_paths[1], dir_ / "upd1.bak");

  const std::vector<std::string> data = CheckVolumeEnds(written->volume_paths);
  // The reader's own reckoning must agree: no defect, every record whole.
  Result<PackageLayout> layout = ReadPackageLayout(dir_ / "upd.exe");
  ASSERT_TRUE(layout.ok());
  EXPECT_TRUE(layout->complete);
  EXPECT_EQ(layout->defects, std::vector<std::string>{});
  EXPECT_EQ(layout->volumes.size(), written->volume_paths.size());
  Result<std::vector<StoredRecord>> records = ReadBackRecords(dir_ / "upd.exe");
  ASSERT_TRUE(records.ok()) << records.error().description;
  ASSERT_EQ(records->size(), inputs.size());
  for (size_t i = 0; i < records->size(); ++i) {
    EXPECT_EQ((*records)[i].data, data[i]);
    const std::string name = (*records)[i].name;
    const size_t index = std::stoul(name.substr(1));
    Result<std::string> content = GunzipBytes((*records)[i].data);
    ASSERT_TRUE(content.ok()) << name;
    EXPECT_EQ(*content, inputs[index].content) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeSplitTest,
    testing::Values(
        SplitCase{"ChunkEdgesAndALargeFile", 65536, {0, 1, 511, 512, 513, 300000, 2000}},
        // Compressed output over 1 MiB goes through a temporary file instead of memory.
        SplitCase{"LargeOutputThroughATemporaryFile", 500000, {1200000, 10}},
        SplitCase{"SmallVolumes", 4096, {100, 5000, 20000, 700, 30}},
        SplitCase{"VolumeBarelyAboveAChunk", 3000 + 600, {3000}},
        SplitCase{"ManySmallFilesAndOneLarge", 8192, SmallAndLarge()},
        SplitCase{"LargeMiddleAndSmallFiles", 50000, LargeMiddleAndSmall()},
        // Volumes long enough for more record headers than the reader tolerates in a volume
        // that ends inside a record.
        SplitCase{"HeaderBudgetReached", 40000, std::vector<size_t>(40, 1100), true},
        SplitCase{"KeptOrder", 10000, {20000, 300, 15000, 40}, true},
        SplitCase{"EveryChunkTailLength", 5200, {1000, 1500, 2500, 4096, 4097, 4133, 4134}}),
    [](const testing::TestParamInfo<SplitCase>& p) { return std::string(p.param.name); });

TEST_F(WriterTest, OutputDoesNotDependOnTheNumberOfThreads) {
  std::vector<InputFile> inputs;
  for (int i = 0; i < 9; ++i) {
    inputs.push_back(
        {"f" + std::to_string(i), RandomBytes(static_cast<size_t>(5000 * i), 7) +
                                      std::string(static_cast<size_t>(3000 * i), 'a')});
  }
  const std::vector<PackageFile> files = Files(inputs);
  std::vector<std::vector<std::string>> outputs;
  for (int threads : {1, 3, 8}) {
    const std::string out_dir = dir_ / ("out" + std::to_string(threads));
    std::filesystem::create_directories(out_dir);
    PackageOptions options = Options();
    options.threads = threads;
    options.volume_size = 20000;
    Result<WrittenPackage> written = WritePackage(Program(), out_dir + "/upd.exe", files, options);
    ASSERT_TRUE(written.ok()) << written.error().description;
    std::vector<std::string> volumes;
    for (const std::string& path : written->volume_paths) volumes.push_back(ReadFileBytes(path));
    outputs.push_back(volumes);
  }
  EXPECT_GT(outputs[0].size(), 1u);
  EXPECT_EQ(outputs[1], outputs[0]);
  EXPECT_EQ(outputs[2], outputs[0]);
}

TEST(WorkedExampleTest, VolumeZeroEndsAfter39880Chunks) {
  TempDir dir;
  RawPackage package;
  package.program_bytes = std::string(61440, 'P');
  const std::string entry = "|1|0|ProgramaVentas1.exe,261020241159";
  package.header_text = "Ventas|C:\\" + std::string(95 - 7 - 3 - entry.size(), 'D') + entry;
  ASSERT_EQ(package.header_text.size(), 95u);
  package.stamp = 45644.5602199074;
  RawRecord record;
  record.name_bytes = "ProgramaVentas1.exe.BAK.gz";
  ASSERT_EQ(record.name_bytes.size(), 26u);
  record.data.bytes = RandomBytes(22346825, 5);
  package.records.push_back(record);
  package.volume_size = 20480178;
  // The worked example's layout: volume 0 without the publisher's block in front of the header.
  package.publisher_block = false;
  Result<WrittenPackage> written = WriteRawPackage(dir / "upd.exe", package);
  ASSERT_TRUE(written.ok()) << written.error().description;
  EXPECT_EQ(written->first_record_pos, 61548);
  ASSERT_EQ(written->volume_paths.size(), 2u);

  const std::string volume0 = ReadFileBytes(written->volume_paths[0]);
  const std::string volume1 = ReadFileBytes(written->volume_paths[1]);
  EXPECT_EQ(volume0.size(), 20480178u);
  EXPECT_EQ(Int32At(volume0, volume0.size() - 37), 61441);
  EXPECT_EQ(volume1.size(), 1928302u);
  EXPECT_EQ(Int32At(volume1, volume1.size() - 37), 1928302);
  // Data positions 61,582 to 20,480,141 in volume 0, the remaining 1,928,265 bytes in volume 1.
  EXPECT_EQ(volume0.substr(61581, 20418560), record.data.bytes.substr(0, 20418560));
  EXPECT_EQ(volume1.substr(0, 1928265), record.data.bytes.substr(20418560));

  Result<PackageLayout> layout = ReadPackageLayout(dir / "upd.exe");
  ASSERT_TRUE(layout.ok());
  EXPECT_EQ(layout->defects, std::vector<std::string>{});
  ASSERT_EQ(layout->records.size(), 1u);
  ASSERT_EQ(layout->records[0].pieces.size(), 2u);
  EXPECT_EQ(layout->records[0].pieces[0].length, 39880u * 512u);
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> names;
  void (*adjust)(PackageOptions&);
};

class RefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, RefusesWithAMessage) {
  PackageOptions options;
  options.system_name = "Ventas";
  options.directory = "/opt/ventas";
  if (GetParam().adjust != nullptr) GetParam().adjust(options);
  std::vector<PackageFile> files;
  for (const std::string& name : GetParam().names) files.push_back({name, 45000.0, "unused"});
  Status status = ValidatePackage(options, files);
  ASSERT_FALSE(status.ok());
  const std::string& message = status.error().description;
  ASSERT_FALSE(message.empty());
  // The tool writes it after "empaqueta: ", where every message starts in lower case.
  EXPECT_FALSE(message[0] >= 'A' && message[0] <= 'Z') << message;
}

std::vector<std::string> ManyNames(size_t count) {
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) names.push_back("n" + std::to_string(i));
  return names;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    testing::Values(
        RefusalCase{"NoFiles", {}, nullptr}, RefusalCase{"TooManyFiles", ManyNames(32767), nullptr},
        RefusalCase{"EmptyName", {""}, nullptr},
        RefusalCase{"NameOf249Characters", {std::string(249, 'x')}, nullptr},
        RefusalCase{"NameWithComma", {"a,b"}, nullptr},
        RefusalCase{"NameWithBar", {"a|b"}, nullptr},
        RefusalCase{"NameWithSlash", {"../a"}, nullptr},
        RefusalCase{"NameWithDoubledBackslash", {"a\\\\b"}, nullptr},
        RefusalCase{"NameWithColon", {"c:a"}, nullptr},
        RefusalCase{"NameWithLineBreak", {"a\r\nb"}, nullptr},
        RefusalCase{"DotDot", {".."}, nullptr},
        RefusalCase{"DuplicateIgnoringCase", {"Datos.MDB", "datos.mdb"}, nullptr},
        RefusalCase{"DuplicateAccentedIgnoringCase", {"AÑO.txt", "año.txt"}, nullptr},
        RefusalCase{"NameOutsideCodePage", {"日本.txt"}, nullptr},
        RefusalCase{"FolderInTwoSpellings", {"lib\\a.dll", "LIB\\b.dll"}, nullptr},
        RefusalCase{"InnerFolderInTwoSpellings", {"lib\\es\\a", "x", "lib\\ES\\b"}, nullptr},
        RefusalCase{"AccentedFolderInTwoSpellings", {"über\\a", "ÜBER\\b"}, nullptr},
        RefusalCase{"SystemWithComma", {"a"}, [](PackageOptions& o) { o.system_name = "A,B"; }},
        RefusalCase{"EmptySystem", {"a"}, [](PackageOptions& o) { o.system_name = ""; }},
        RefusalCase{"DirectoryWithBar", {"a"}, [](PackageOptions& o) { o.directory = "C:|x"; }},
        RefusalCase{"DirectoryTooLong",
                    {"a"},
                    [](PackageOptions& o) { o.directory = std::string(32767, 'd'); }},
        RefusalCase{"Field0TooLong",
                    {"a"},
                    [](PackageOptions& o) { o.previous_settings_name = std::string(32760, 'p'); }},
        RefusalCase{"PreviousOutsideCodePage",
                    {"a"},
                    [](PackageOptions& o) { o.previous_settings_name = "Ω"; }},
        RefusalCase{"LevelTen", {"a"}, [](PackageOptions& o) { o.level = 10; }}),
    [](const testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

// Each pair names the two names and the first folder in which they differ, as each spells it.
TEST(FolderSpellingsTest, NamesBothFoldersAndBothNames) {
  const std::vector<std::string> names = {"a.txt", "lib\\es\\uno.dll", "lib\\dos.dll",
                                          "LIB\\es\\tres.dll"};
  const std::optional<FolderSpellings> found = FindFolderSpellings(names);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->first, 1u);
  EXPECT_EQ(found->other, 3u);
  EXPECT_EQ(found->first_folder, "lib");
  EXPECT_EQ(found->other_folder, "LIB");
  const std::string message = DescribeFolderSpellings(*found, names);
  EXPECT_NE(message.find("\"LIB\" de \"LIB\\es\\tres.dll\""), std::string::npos) << message;
  EXPECT_NE(message.find("\"lib\" de \"lib\\es\\uno.dll\""), std::string::npos) << message;

  EXPECT_EQ(FindFolderSpellings({"lib\\es\\a", "lib\\ES\\b"})->other_folder, "lib\\ES");
  EXPECT_FALSE(FindFolderSpellings({"lib\\a", "lib\\es\\b", "LIBRO\\c", "Lib.txt"}));
}

TEST(ValidateTest, AcceptsTheLimits) {
  PackageOptions options;
  options.system_name = "Ventas ";
  options.previous_settings_name = "Vie,jo";
  options.directory = std::string(32766, 'd');
  std::vector<PackageFile> files = {{std::string(248, 'x'), 45000.0, ""},
                                    {"Año.txt", 45000.0, ""},
                                    {"lib\\a.dll", 45000.0, ""},
                                    {"lib\\es\\b.dll", 45000.0, ""}};
  Status status = ValidatePackage(options, files);
  EXPECT_TRUE(status.ok()) << status.error().description;
}

TEST_F(WriterTest, RefusesAnImpossibleSplitAndLeavesNothing) {
  std::vector<InputFile> inputs;
  for (int i = 0; i < 40; ++i) inputs.push_back({"f" + std::to_string(i), "x"});
  PackageOptions options = Options();
  options.volume_size = 3000 + 600;
  Result<WrittenPackage> written =
      WritePackage(Program(), dir_ / "upd.exe", Files(inputs), options);
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().description.find("volumen"), std::string::npos);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"in", "program"}));
}

TEST_F(WriterTest, RefusesAMissingSourceFile) {
  std::vector<PackageFile> files = {{"a.txt", 45000.0, dir_ / "missing"}};
  Result<WrittenPackage> written = WritePackage(Program(), dir_ / "upd.exe", files, Options());
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().description.find("missing"), std::string::npos);
  EXPECT_FALSE(PathExists(dir_ / "upd.exe"));
}

struct BaseCase {
  const char* name;
  const char* path;
  const char* base;
};

class VolumeBasePathTest : public testing::TestWithParam<BaseCase> {};

TEST_P(VolumeBasePathTest, DropsOnlyAFinalExe) {
  EXPECT_EQ(VolumeBasePath(GetParam().path), GetParam().base);
}

INSTANTIATE_TEST_SUITE_P(Cases, VolumeBasePathTest,
                         testing::Values(BaseCase{"Exe", "/d/upd.exe", "/d/upd"},
                                         BaseCase{"UpperExe", "/d/UPD.EXE", "/d/UPD"},
                                         BaseCase{"NoExtension", "/d/upd", "/d/upd"},
                                         BaseCase{"OtherExtension", "/d/upd.2007", "/d/upd.2007"},
                                         BaseCase{"OnlyExe", ".exe", ".exe"}),
                         [](const testing::TestParamInfo<BaseCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace actualiza
