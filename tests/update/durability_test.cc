// When installed files reach stable storage: a replacement before it takes the old file's name,
// new files all together, once, before the ledger names them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "update/run_fixture.h"

namespace actualiza {
namespace {

class DurabilityTest : public RunTest {
 protected:
  // The position of the first log entry equal to `entry`, the log's size when there is none.
  std::ptrdiff_t At(const std::string& entry) const {
    const std::vector<std::string>& log = fs_.Log();
    return std::find(log.begin(), log.end(), entry) - log.begin();
  }
  std::ptrdiff_t End() const { return static_cast<std::ptrdiff_t>(fs_.Log().size()); }
  std::ptrdiff_t CountBefore(const std::string& prefix, std::ptrdiff_t end) const {
    const std::vector<std::string>& log = fs_.Log();
    return std::count_if(log.begin(), log.begin() + end,
                         [&](const std::string& e) { return e.starts_with(prefix); });
  }
};

TEST_F(DurabilityTest, ReplacementSyncedAloneNewFilesTogetherBeforeTheLedger) {
  Make({F("viejo.txt", "reemplazo"), F("nuevo1.txt", "uno"), F("nuevo2.txt", "dos")});
  WriteFileBytes(JoinPath(target_, "viejo.txt"), "version anterior");

  ASSERT_EQ(Run().result, RunResult::kFinished);

  const std::string t = JoinPath(target_, "");
  const std::ptrdiff_t ledger = At("create " + t + kVersionTempFileName);
  ASSERT_LT(ledger, End());
  // The replacement is on disk before it takes the old file's name.
  EXPECT_LT(At("sync " + t + "viejo.txt.BAK"),
            At("rename " + t + "viejo.txt.BAK -> " + t + "viejo.txt"));
  // New files are not synced one by one...
  EXPECT_EQ(At("sync " + t + "nuevo1.txt.BAK"), End());
  EXPECT_EQ(At("sync " + t + "nuevo2.txt.BAK"), End());
  // ...but after the last of them took its name and before the ledger is written, with the
  // directory, once.
  for (const char* name : {"nuevo1.txt", "nuevo2.txt"}) {
    const std::ptrdiff_t synced = At("sync " + t + name);
    EXPECT_GT(synced, At("rename " + t + "nuevo2.txt.BAK -> " + t + "nuevo2.txt")) << name;
    EXPECT_LT(synced, ledger) << name;
  }
  EXPECT_EQ(CountBefore("sync-directory ", ledger), 1);
  EXPECT_EQ(Contents(target_).at("nuevo2.txt"), "dos");
}

TEST_F(DurabilityTest, NothingInstalledNothingFlushed) {
  Make({F("a.txt", "a")});
  WriteFileBytes(JoinPath(target_, "a.txt"), "a");
  WriteLedger({"sello", std::string("[a.txt],") + kNewDate});

  ASSERT_EQ(Run().result, RunResult::kFinished);

  const std::ptrdiff_t ledger = At("create " + JoinPath(target_, kVersionTempFileName));
  ASSERT_LT(ledger, End());
  EXPECT_EQ(CountBefore("sync", ledger), 0);
}

}  // namespace
}  // namespace actualiza
