// A stretch of the package that cannot be read, skipped by the person (Cancel after an error that
// is not an access error): the copy gets zeros there, never bytes left over from the read before,
// which belong to another place of the package.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/step_runner.h"
#include "package/package_stream.h"
#include "support/create_file.h"
#include "update/run_fixture.h"

namespace actualiza {
namespace {

class SkippedReadTest : public RunTest {
 protected:
  // The data of the package's only record, as read with the reads that `fs_` lets through.
  std::string CopyOnlyRecord(const std::string& path) {
    ErrorPolicy policy(dialogs_, [] { return std::string(); });
    PackageStream stream(state_, ReaderServices{fs_, dialogs_, view_, media_, policy});
    EXPECT_EQ(stream.OpenPackage(), StepOutcome::kDone);
    RecordHeader header;
    EXPECT_EQ(stream.ReadRecordHeader(header), StepOutcome::kDone);
    Result<std::unique_ptr<File>> out = CreateFileAt(fs_, path);
    EXPECT_TRUE(out.ok());
    // The second of the record's reads fails once; the person cancels it.
    fs_.AddRule({FsOp::kRead, fs_.Count(FsOp::kRead) + 2, ErrorKind::kOther});
    EXPECT_EQ(stream.CopyRecordData(header.data_length, out->get()), StepOutcome::kDone);
    EXPECT_TRUE((*out)->Close().ok());
    fs_.ClearRules();
    return ReadFileBytes(path);
  }
};

TEST_F(SkippedReadTest, TheSkippedStretchReachesTheCopyAsZeros) {
  // Noise does not compress: the record is larger than three of the reader's reads.
  Make({F("grande.bin", Noise(900000, 7))});
  dialogs_.Answer(Answer::kRetry);  // the first run reads everything: Retry makes up for the fault
  const std::string whole = CopyOnlyRecord(dir_ / "entera.gz");
  dialogs_.Answer(Answer::kCancel);
  const std::string skipped = CopyOnlyRecord(dir_ / "saltada.gz");

  ASSERT_EQ(dialogs_.boxes().size(), 2u);
  ASSERT_EQ(skipped.size(), whole.size());
  // The stretch that differs: the one read that was skipped, all zeros where the record's data
  // is not.
  const size_t first = static_cast<size_t>(
      std::mismatch(whole.begin(), whole.end(), skipped.begin()).first - whole.begin());
  const size_t last =
      whole.size() -
      static_cast<size_t>(std::mismatch(whole.rbegin(), whole.rend(), skipped.rbegin()).first -
                          whole.rbegin());
  ASSERT_LT(first, last) << "the skipped read changed nothing";
  EXPECT_GT(first, 0u);
  EXPECT_LT(last, whole.size());
  EXPECT_TRUE(std::all_of(skipped.begin() + static_cast<std::ptrdiff_t>(first),
                          skipped.begin() + static_cast<std::ptrdiff_t>(last),
                          [](char c) { return c == '\0'; }));
  EXPECT_GT(last - first, 1000u);
}

}  // namespace
}  // namespace actualiza
