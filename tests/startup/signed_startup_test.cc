#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "startup/startup.h"
#include "startup/startup_fixture.h"

namespace actualiza {
namespace {

// Signing appends a certificate table behind the package's trailer; start-up finds the trailer
// and the header before it, and hands on where the package ends.
TEST_F(StartupTest, SignedInstallerStartsAsTheUnsignedOne) {
  FixtureOptions options;
  options.program_image = MinimalWindowsImage(3000);
  Result<Fixture> made = MakeFixture(dir_.path(), {{"nomina.exe", "nueva"}}, options);
  ASSERT_TRUE(made.ok()) << made.error().description;
  const uint64_t unsigned_length = ReadFileBytes(made->program_path).size();
  ASSERT_TRUE(AppendTestSignature(made->program_path).ok());
  windows_.doit_answer = 1;

  ASSERT_EQ(Run(made->program_path), ExitStatus::kSuccess);

  EXPECT_TRUE(dialogs_.boxes().empty()) << dialogs_.boxes().front().text;
  EXPECT_EQ(state_.FirstRecordPos, made->first_record_pos);
  EXPECT_EQ(state_.FileCount, 1);
  EXPECT_EQ(state_.Volume0Length, static_cast<int64_t>(unsigned_length));
}

}  // namespace
}  // namespace actualiza
