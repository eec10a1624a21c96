#ifndef ACTUALIZA_TOOLS_PACKER_LIB_VOLUME_PLAN_H_
#define ACTUALIZA_TOOLS_PACKER_LIB_VOLUME_PLAN_H_

#include <cstdint>
#include <vector>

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
// choose: of the given order and the order by falling data size, the one that needs fewer volumes
// (the given order on a tie), with its cuts. Large records first lets them cross volume ends and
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
