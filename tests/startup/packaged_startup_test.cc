#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package_writer.h"
#include "startup/startup.h"
#include "startup/startup_fixture.h"

namespace actualiza {
namespace {

using ::testing::ElementsAre;

// A package made by the packaging tool's writer reads back into the same state, and only
// volume 0 is needed for start-up even when the package continues in further volumes.
TEST_F(StartupTest, PackageFromTheWriterReadsBack) {
  const std::string image_path = dir_ / "imagen";
  WriteFileBytes(image_path, std::string(3000, '\x7f'));
  std::vector<PackageFile> files;
  const std::vector<std::pair<std::string, DateTime>> named = {
      {"Nómina.exe", *MakeDateTime(2024, 10, 26, 11, 59)},
      {"Ayuda.chm", 45292.0},
      {"datos.mdb", 45000.25}};
  for (const auto& [name, date] : named) {
    const std::string source = dir_ / ("src-" + std::to_string(files.size()));
    // Incompressible enough to need more than one volume.
    std::string content;
    for (int i = 0; i < 4000; ++i) content += std::to_string(i * 7919 % 10007);
    WriteFileBytes(source, content);
    files.push_back(PackageFile{name, date, source});
  }
  PackageOptions options;
  options.system_name = "Nómina 2025";
  options.previous_settings_name = "Nómina";
  options.directory = NativePath("/opt/nómina/");
  options.write_stamp_line = true;
  options.stamp = kStamp;
  options.volume_size = 12000;
  const std::string program = dir_ / "Instalar.exe";
  Result<WrittenPackage> written = WritePackage(image_path, program, files, options);
  ASSERT_TRUE(written.ok()) << written.error().description;
  ASSERT_GT(written->volume_paths.size(), 1u);
  windows_.doit_answer = 1;

  ASSERT_EQ(Run(program), ExitStatus::kSuccess);

  EXPECT_THAT(dialogs_.boxes(), ::testing::IsEmpty());
  EXPECT_EQ(state_.SystemName, "Nómina 2025");
  EXPECT_EQ(state_.PreviousSettingsName, "Nómina");
  EXPECT_EQ(state_.TargetDir, NativePath("/opt/nómina"));
  EXPECT_EQ(state_.ProgramFile, "");
  EXPECT_EQ(state_.FileCount, 3);
  EXPECT_TRUE(state_.WriteStampLine);
  EXPECT_EQ(state_.PackageStamp, kStamp);
  EXPECT_EQ(state_.FirstRecordPos, written->first_record_pos);
  EXPECT_EQ(state_.ExeBasePath, dir_ / "Instalar");
  ASSERT_EQ(state_.FileTable.LastIndex(), 3);
  std::vector<std::pair<std::string, DateTime>> entries;
  for (int k = 1; k <= 3; ++k) {
    entries.emplace_back(state_.FileTable[k].Name, state_.FileTable[k].PackageDate);
  }
  EXPECT_THAT(entries, ::testing::UnorderedElementsAreArray(named));
  EXPECT_THAT(windows_.calls,
              ElementsAre("SetTitleLabels:Actualización de Nómina 2025",
                          "SetCaption:Actualización de Nómina 2025", "ShowBackdrop",
                          "PaintBackdrop", "Doit:Nómina 2025", "ShowLocationWindow"));
}

}  // namespace
}  // namespace actualiza
