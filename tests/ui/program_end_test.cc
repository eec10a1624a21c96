#include "ui/program_end.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace actualiza {
namespace {

int wakes = 0;
void CountWake() { ++wakes; }

class ProgramEndTest : public ::testing::Test {
 protected:
  ProgramEndTest() { wakes = 0; }
  ~ProgramEndTest() override { TakeProgramEnd(); }
};

TEST_F(ProgramEndTest, AnEndIsRecordedWakesTheLoopsAndIsRethrownOnce) {
  RunEventHandler([] { throw ProgramEnded{ExitStatus::kUserLeft}; }, CountWake);
  EXPECT_EQ(wakes, 1);
  EXPECT_TRUE(ProgramEndPending());

  try {
    RethrowProgramEnd();
    ADD_FAILURE() << "the recorded end was not rethrown";
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.status, ExitStatus::kUserLeft);
  }
  // Taken by the rethrow: nothing is left to rethrow.
  EXPECT_FALSE(ProgramEndPending());
  EXPECT_NO_THROW(RethrowProgramEnd());
}

TEST_F(ProgramEndTest, TheFirstEndStandsUntilItIsTaken) {
  RunEventHandler([] { throw ProgramEnded{ExitStatus::kSuccess}; }, CountWake);
  RunEventHandler([] { throw ProgramEnded{ExitStatus::kFailedFiles}; }, CountWake);
  EXPECT_EQ(TakeProgramEnd(), ExitStatus::kSuccess);
  EXPECT_EQ(TakeProgramEnd(), std::nullopt);

  RunEventHandler([] { throw ProgramEnded{ExitStatus::kFailedFiles}; }, CountWake);
  EXPECT_EQ(TakeProgramEnd(), ExitStatus::kFailedFiles);
}

TEST_F(ProgramEndTest, AHandlerThatReturnsRecordsNothing) {
  int runs = 0;
  RunEventHandler([&] { ++runs; }, CountWake);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(wakes, 0);
  EXPECT_FALSE(ProgramEndPending());
  EXPECT_EQ(TakeProgramEnd(), std::nullopt);
}

// Any other exception is a defect: the program ends at once with the failure status, saying why.
TEST(ProgramEndDeathTest, OtherExceptionsEndTheProgramWithFailure) {
  EXPECT_EXIT(RunEventHandler([] { throw std::runtime_error("sin memoria"); }, CountWake),
              ::testing::ExitedWithCode(static_cast<int>(ExitStatus::kFailure)),
              "actualiza: sin memoria");
  EXPECT_EXIT(RunEventHandler([] { throw 42; }, CountWake),
              ::testing::ExitedWithCode(static_cast<int>(ExitStatus::kFailure)),
              "actualiza: unexpected exception");
}

}  // namespace
}  // namespace actualiza
