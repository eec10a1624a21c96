#ifndef ACTUALIZA_TOOLS_PACKER_LIB_VOLUME_PLAN_H_
#define ACTUALIZA_TOOLS_PACKER_LIB_VOLUME_PLAN_H_

#include <cstdint>
#include <vector>

#include "package/package_format.h"
#include "platform/error.h"

namespace actualiza {

// The sizes of one record as it will be written: its record header (8 + name bytes) and its data.
struct RecordShape {
  uint64_t header_size = 0;
  uint64_t data_size = 0;
};

// Where a volume ends: inside the data of the record at `record` (an index into the order the
// plan was made for), after `data_offset` bytes of that record's data, a multiple of 512.
struct VolumeCut {
  size_t record = 0;
  uint64_t data_offset = 0;

  bool operator==(const VolumeCut&) const = default;
};

// The most bytes of record headers (8 + name bytes each) that a volume may hold when it is not
// the last: the reader's reckoning of the bytes left exceeds the truth by the trailer less one
// plus those headers, and must fall below the next chunk of 512 bytes exactly at the volume's
// end. So such a volume begins only a few records (thirteen with names of 26 bytes), and a
// package of many small files needs more volumes than its size divided by the volume size: the
// small files go to the last volume, which has no such limit.
inline constexpr uint64_t kMaxVolumeRecordHeaders = ChunkSize - kTrailerSize;

// Where each volume but the last ends, for records written in the given order behind
// `volume0_prefix` bytes (program image and header block) in volume 0. `volume_size` is the
// largest length of a volume file, trailer included; 0 means one volume.
//
// Every cut meets what a reader that switches volumes by its chunk count needs: the data stored
// so far of the crossing record is whole 512-byte chunks with at least one byte left over; the
// next chunk c = min(512, left over) exceeds 36 plus the record headers of the volume; the trailer
// follows the last data byte; the next volume starts with at least that chunk. Each volume ends
// at the latest point that meets them, which for a fixed order never needs more volumes than any
// other choice. Fails, saying why, when some volume has no such point.
Result<std::vector<VolumeCut>> PlanVolumes(uint64_t volume0_prefix,
                                           const std::vector<RecordShape>& records,
                                           uint64_t volume_size);

// The order of the records (indexes into `records`) that the writer uses when the order is its to
// choose: of the given order, the order by falling data size and an order that fills each volume
// (each volume begins as many of the largest records left as its headers allow, the largest of
// them last, so that it crosses into the next volume), the one that needs the fewest volumes
// (the earlier on a tie), with its cuts. Large records first lets them cross volume ends and
// leaves the many small record headers to the last volume, which has no limit on them.
struct OrderedPlan {
  std::vector<size_t> order{};
  std::vector<VolumeCut> cuts{};
};
Result<OrderedPlan> ChooseRecordOrder(uint64_t volume0_prefix,
                                      const std::vector<RecordShape>& records,
                                      uint64_t volume_size);

}  // namespace actualiza

#endif  // ACTUALIZA_TOOLS_PACKER_LIB_VOLUME_PLAN_H_
