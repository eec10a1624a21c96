#include "volume_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace actualiza {
namespace {

struct PlanCase {
  const char* name;
  uint64_t prefix;
  std::vector<RecordShape> records;
  uint64_t volume_size;
  // The expected cuts; nullopt when no split is possible.
  std::optional<std::vector<VolumeCut>> cuts;
};

class PlanVolumesTest : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanVolumesTest, EndsVolumesAtTheLatestPointTheReaderAccepts) {
  const PlanCase& c = GetParam();
  Result<std::vector<VolumeCut>> cuts = PlanVolumes(c.prefix, c.records, c.volume_size);
  if (!c.cuts) {
    ASSERT_FALSE(cuts.ok());
    EXPECT_FALSE(cuts.error().description.empty());
    return;
  }
  ASSERT_TRUE(cuts.ok()) << cuts.error().description;
  EXPECT_EQ(*cuts, *c.cuts);
}

// 61,440 bytes of program image, 12 + 95 bytes of header block.
constexpr uint64_t kExamplePrefix = 61440 + 12 + 95;
const RecordShape kExampleRecord{34, 22346825};

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanVolumesTest,
    testing::Values(
        // Volume 0 of 20,480,178 bytes: 39,880 chunks of the first record.
        PlanCase{"WorkedExample",
                 kExamplePrefix,
                 {kExampleRecord},
                 20480178,
                 std::vector<VolumeCut>{{0, 39880 * 512}}},
        // Up to 511 bytes more do not hold another chunk; the volume ends early.
        PlanCase{"WorkedExampleWithSlack",
                 kExamplePrefix,
                 {kExampleRecord},
                 20480178 + 511,
                 std::vector<VolumeCut>{{0, 39880 * 512}}},
        PlanCase{"WorkedExampleOneChunkMore",
                 kExamplePrefix,
                 {kExampleRecord},
                 20480178 + 512,
                 std::vector<VolumeCut>{{0, 39881 * 512}}},
        PlanCase{"FitsInOneVolume", 100, {{20, 1000}, {20, 5}}, 1182, std::vector<VolumeCut>{}},
        PlanCase{"UnlimitedSingleVolume", 100, {{20, 1000000}}, 0, std::vector<VolumeCut>{}},
        // The last chunk of 40 bytes is not more than 36 + 16: the volume ends a chunk earlier.
        PlanCase{"ShortLastChunkTooSmallToSwitch",
                 0,
                 {{16, 1064}},
                 16 + 1024 + 37,
                 std::vector<VolumeCut>{{0, 512}}},
        PlanCase{"ShortLastChunkLargeEnough",
                 0,
                 {{16, 1100}},
                 16 + 1024 + 37,
                 std::vector<VolumeCut>{{0, 1024}}},
        // The boundary may fall right behind the record header.
        PlanCase{"EndsBehindARecordHeader",
                 0,
                 {{20, 1000}, {20, 600}},
                 20 + 1000 + 20 + 37,
                 std::vector<VolumeCut>{{1, 0}}},
        // A record that continues over several volumes.
        PlanCase{"CrossesTwoVolumeEnds",
                 0,
                 {{16, 3000}},
                 16 + 1024 + 37,
                 std::vector<VolumeCut>{{0, 1024}, {0, 2048}}},
        // The rest of a record fills volume 1 exactly and the next header does not fit: the
        // volume ends a chunk earlier inside that record.
        PlanCase{"ContinuedDataFillsAVolume",
                 0,
                 {{16, 2064}, {16, 100}},
                 1077,
                 std::vector<VolumeCut>{{0, 1024}, {0, 1536}}},
        // Fourteen headers of 34 bytes (476) make the reader switch too late: the volume ends
        // in the 13th record, the last point where 36 + H(v) stays below 512.
        PlanCase{"HeaderBudget", 0, std::vector<RecordShape>(14, RecordShape{34, 2048}),
                 14 * (34 + 2048) + 37 - 1, std::vector<VolumeCut>{{12, 1536}}},
        // Tiny records cannot make the reader switch at all.
        PlanCase{"OnlyTinyRecords", 0, std::vector<RecordShape>(10, RecordShape{20, 20}), 200,
                 std::nullopt},
        PlanCase{"ImageDoesNotFit", 5000, {{20, 100}}, 4096, std::nullopt},
        PlanCase{"VolumeSmallerThanAChunk", 0, {{20, 5000}}, 400, std::nullopt},
        PlanCase{"SingleVolumeOver2GiB", 100, {{20, 2147483600}}, 0, std::nullopt},
        PlanCase{"VolumeSizeOver2GiB", 100, {{20, 100}}, 2147483648ULL, std::nullopt}),
    [](const testing::TestParamInfo<PlanCase>& p) { return std::string(p.param.name); });

TEST(ChooseRecordOrderTest, PutsLargeRecordsFirstWhenThatSavesVolumes) {
  // In the given order the small records come first; too small to make the reader switch once a
  // few headers are in the volume, they force volumes that end early. By size the large record
  // crosses the volume ends and the small ones go last.
  std::vector<RecordShape> records(20, RecordShape{30, 100});
  records.push_back(RecordShape{30, 40000});
  Result<OrderedPlan> plan = ChooseRecordOrder(0, records, 16384);
  ASSERT_TRUE(plan.ok()) << plan.error().description;
  EXPECT_EQ(plan->order.front(), 20u);
  Result<std::vector<VolumeCut>> given = PlanVolumes(0, records, 16384);
  ASSERT_TRUE(given.ok());
  EXPECT_LT(plan->cuts.size(), given->size());
}

// One large record, a few middle ones and many small ones, largest first already: the large one
// alone fills volumes 0 and 1 with a single header, so the middle records use up the header room
// of two more volumes that end early. Beginning the middle records in volume 0 before the large
// one, which then crosses, fills every volume but the last: as few volumes as the size allows.
TEST(ChooseRecordOrderTest, FillsEachVolumeBeforeTheLast) {
  std::vector<RecordShape> records = {{34, 100000}};
  records.insert(records.end(), 24, RecordShape{34, 1000});
  records.insert(records.end(), 300, RecordShape{34, 100});
  constexpr uint64_t kPrefix = 1000;
  constexpr uint64_t kVolume = 50000;
  uint64_t total = kPrefix;
  for (const RecordShape& record : records) total += record.header_size + record.data_size;
  const uint64_t fewest = (total + kVolume - 1) / kVolume;
  ASSERT_EQ(fewest, 4u);

  Result<std::vector<VolumeCut>> largest_first = PlanVolumes(kPrefix, records, kVolume);
  ASSERT_TRUE(largest_first.ok());
  EXPECT_EQ(largest_first->size() + 1, 5u);
  Result<OrderedPlan> plan = ChooseRecordOrder(kPrefix, records, kVolume);
  ASSERT_TRUE(plan.ok()) << plan.error().description;
  EXPECT_EQ(plan->cuts.size() + 1, fewest);
  // Each record once.
  std::vector<size_t> sorted = plan->order;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i);
}

TEST(ChooseRecordOrderTest, KeepsTheGivenOrderOnATie) {
  std::vector<RecordShape> records = {{20, 10}, {20, 5000}, {20, 30}};
  Result<OrderedPlan> plan = ChooseRecordOrder(0, records, 0);
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->order, (std::vector<size_t>{0, 1, 2}));
}

}  // namespace
}  // namespace actualiza
