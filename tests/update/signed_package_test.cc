#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "package/package_walk.h"
#include "package/signed_image.h"
#include "reliability/reference_install.h"
#include "update/run_fixture.h"

namespace actualiza {
namespace {

// A signed installer whose package continues in further volumes installs every file: the
// structure walk before any change and the reader both reckon the end of volume 0 before the
// signature, so they switch volumes where the writer cut.
TEST_F(RunTest, SignedInstallerOfSeveralVolumesInstallsEveryFile) {
  FixtureOptions options;
  options.program_image = MinimalWindowsImage(2000);
  options.volume_size = 2000 + 3000;
  const std::vector<FixtureFile> files = {F("a.dll", Noise(5000, 1)), F("b.txt", Noise(700, 2)),
                                          F("c.cfg", "config")};
  Make(files, options);
  ASSERT_GE(fixture_.volume_paths.size(), 2u);
  ASSERT_TRUE(AppendTestSignature(fixture_.program_path).ok());
  // As start-up measures it.
  Result<std::unique_ptr<File>> volume0 = SystemFileSystem().OpenRead(fixture_.program_path);
  ASSERT_TRUE(volume0.ok());
  Result<uint64_t> length = PackageVolumeLength(**volume0);
  ASSERT_TRUE(length.ok());
  state_.Volume0Length = static_cast<int64_t>(*length);

  // The walk finds no damage: it never reads the signature as a record header.
  EXPECT_EQ(FindStructuralDamage(state_, fs_), std::nullopt);
  RunOutcome outcome = Run();

  ASSERT_TRUE(outcome.result.has_value());
  EXPECT_TRUE(dialogs_.boxes().empty()) << dialogs_.boxes().front().text;
  for (const FixtureFile& file : files) {
    EXPECT_EQ(ReadFileBytes(JoinPath(target_, file.name)), file.content) << file.name;
  }
}

}  // namespace
}  // namespace actualiza
