#include "volume_plan.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <string>

#include "package/package_format.h"

namespace actualiza {
namespace {

constexpr uint64_t kChunk = ChunkSize;
constexpr uint64_t kInt32Max = std::numeric_limits<int32_t>::max();
// The reader's difference before the next chunk exceeds the bytes truly left by the trailer size
// less one plus the record headers read in the volume.
constexpr uint64_t kTrailerSlack = kTrailerSize - 1;

Error PlanError(const std::string& text) { return Error{ErrorKind::kOther, text, 0}; }

// The latest cut inside a record whose data from `first_offset` on starts at volume byte `at`,
// with `headers` bytes of record headers in the volume. `lowest` is the smallest offset allowed.
std::optional<uint64_t> LatestCutInRecord(uint64_t data_size, uint64_t first_offset, uint64_t at,
                                          uint64_t capacity, uint64_t headers, uint64_t lowest) {
  if (data_size == 0 || at > capacity) return std::nullopt;
  // Whole chunks that still fit, and at least one byte of the record left for the next volume.
  uint64_t offset = first_offset + (capacity - at) / kChunk * kChunk;
  offset = std::min(offset, (data_size - 1) / kChunk * kChunk);
  if (offset < lowest) return std::nullopt;
  const uint64_t next_chunk = std::min(kChunk, data_size - offset);
  if (kTrailerSlack + headers < next_chunk) return offset;
  // A short last chunk may be too small to make the reader switch; a full one before it may not.
  if (offset >= kChunk && offset - kChunk >= lowest && kTrailerSlack + headers < kChunk) {
    return offset - kChunk;
  }
  return std::nullopt;
}

std::string VolumeText(size_t volume) { return "el volumen " + std::to_string(volume); }

// The bounds of the format: a record's data, a package of one volume, and the volume size.
Status CheckVolumeLimits(uint64_t volume0_prefix, const std::vector<RecordShape>& records,
                         uint64_t volume_size) {
  for (const RecordShape& record : records) {
    if (record.data_size > kInt32Max) {
      return PlanError("un registro tiene más de 2.147.483.647 bytes de datos");
    }
  }
  if (volume_size == 0) {
    uint64_t total = volume0_prefix + kTrailerSize;
    for (const RecordShape& record : records) total += record.header_size + record.data_size;
    if (total > kInt32Max) {
      return PlanError("el paquete tendría " + std::to_string(total) +
                       " bytes, más de los 2.147.483.647 que admite un volumen; indique un "
                       "tamaño de volumen");
    }
    return OkStatus();
  }
  if (volume_size > kInt32Max) {
    return PlanError("el tamaño de volumen no puede pasar de 2.147.483.647 bytes");
  }
  if (volume_size <= static_cast<uint64_t>(kTrailerSize)) {
    return PlanError("el tamaño de volumen no deja sitio más que para el trailer");
  }
  return OkStatus();
}

}  // namespace

Result<std::vector<VolumeCut>> PlanVolumes(uint64_t volume0_prefix,
                                           const std::vector<RecordShape>& records,
                                           uint64_t volume_size) {
  const Status limits = CheckVolumeLimits(volume0_prefix, records, volume_size);
  if (!limits.ok()) return limits.error();
  if (volume_size == 0) return std::vector<VolumeCut>{};
  const uint64_t capacity = volume_size - kTrailerSize;

  std::vector<VolumeCut> cuts;
  size_t index = 0;             // the first record not yet wholly stored
  uint64_t carried_offset = 0;  // data of records[index] stored in earlier volumes
  bool carried = false;         // whether the volume begins with continued data
  for (size_t volume = 0;; ++volume) {
    uint64_t used = volume == 0 ? volume0_prefix : 0;
    if (used > capacity) {
      return PlanError("el programa y la cabecera (" + std::to_string(used) +
                       " bytes) no caben en el volumen 0 con su trailer");
    }
    uint64_t headers = 0;
    std::optional<VolumeCut> latest;
    size_t i = index;
    bool stopped = false;
    if (carried) {
      const RecordShape& record = records[i];
      const uint64_t left = record.data_size - carried_offset;
      // The first chunk must lie in this volume whole, wherever within the record it ends.
      std::optional<uint64_t> offset = LatestCutInRecord(record.data_size, carried_offset, used,
                                                         capacity, 0, carried_offset + kChunk);
      if (offset) latest = VolumeCut{i, *offset};
      if (left <= capacity) {
        used += left;
        ++i;
      } else {
        stopped = true;
      }
    }
    while (!stopped && i < records.size()) {
      const RecordShape& record = records[i];
      if (used + record.header_size > capacity) break;
      const uint64_t data_at = used + record.header_size;
      const uint64_t record_headers = headers + record.header_size;
      std::optional<uint64_t> offset =
          LatestCutInRecord(record.data_size, 0, data_at, capacity, record_headers, 0);
      if (offset) latest = VolumeCut{i, *offset};
      if (data_at + record.data_size > capacity) break;
      used = data_at + record.data_size;
      headers = record_headers;
      ++i;
    }
    if (i == records.size()) return cuts;  // the rest fits: this is the last volume
    if (!latest) {
      return PlanError(VolumeText(volume) +
                       " no puede terminar en ningún punto que el lector admita (dentro de los "
                       "datos de un registro, tras bloques enteros de 512 bytes, con menos de " +
                       std::to_string(ChunkSize - kTrailerSlack) +
                       " bytes de cabeceras de registro en el volumen); aumente el tamaño de "
                       "volumen");
    }
    cuts.push_back(*latest);
    index = latest->record;
    carried_offset = latest->data_offset;
    carried = true;
  }
}

namespace {

// An order that fills each volume but the last: the volume begins as many of the largest records
// left as its record headers allow, the largest of them last, so that it is the one that crosses
// the volume's end and goes on into the next volume, where continued data needs no header. What
// is left once it fits in one volume goes last, largest first. The sizes are reckoned without
// the 512-byte steps of the cuts; PlanVolumes then places the cuts for this order exactly.
std::vector<size_t> FillingOrder(uint64_t volume0_prefix, const std::vector<RecordShape>& records,
                                 uint64_t volume_size, const std::vector<size_t>& by_size) {
  std::vector<size_t> order;
  order.reserve(records.size());
  const uint64_t capacity = volume_size - kTrailerSize;
  std::vector<size_t> left = by_size;  // largest first
  uint64_t used = volume0_prefix;      // bytes of the volume taken before its first record
  while (!left.empty()) {
    if (used >= capacity) {  // continued data fills this volume too
      used -= capacity;
      continue;
    }
    uint64_t rest = 0;
    for (size_t index : left) rest += records[index].header_size + records[index].data_size;
    if (used + rest <= capacity) break;  // the last volume
    const RecordShape& crossing = records[left.front()];
    uint64_t headers = crossing.header_size;
    uint64_t whole = 0;  // headers and data of the records before the crossing one
    std::vector<size_t> group;
    for (size_t at = 1; at < left.size() && headers < kMaxVolumeRecordHeaders; ++at) {
      const RecordShape& record = records[left[at]];
      if (headers + record.header_size > kMaxVolumeRecordHeaders) continue;
      // The crossing record must still begin in this volume with a chunk of its data.
      if (used + whole + record.header_size + record.data_size + crossing.header_size + kChunk >
          capacity) {
        continue;
      }
      headers += record.header_size;
      whole += record.header_size + record.data_size;
      group.push_back(left[at]);
    }
    group.push_back(left.front());
    const uint64_t crossing_at = used + whole + crossing.header_size;
    const uint64_t room = crossing_at < capacity ? capacity - crossing_at : 0;
    used = crossing.data_size > room ? crossing.data_size - room : 0;
    for (size_t index : group) {
      order.push_back(index);
      left.erase(std::find(left.begin(), left.end(), index));
    }
  }
  order.insert(order.end(), left.begin(), left.end());
  return order;
}

}  // namespace

Result<OrderedPlan> ChooseRecordOrder(uint64_t volume0_prefix,
                                      const std::vector<RecordShape>& records,
                                      uint64_t volume_size) {
  std::vector<size_t> given(records.size());
  std::iota(given.begin(), given.end(), size_t{0});
  std::vector<size_t> by_size = given;
  std::stable_sort(by_size.begin(), by_size.end(), [&records](size_t a, size_t b) {
    return records[a].data_size > records[b].data_size;
  });
  std::vector<size_t> filling;
  if (volume_size > static_cast<uint64_t>(kTrailerSize)) {
    filling = FillingOrder(volume0_prefix, records, volume_size, by_size);
  }

  std::optional<OrderedPlan> best;
  std::optional<Error> first_error;
  for (const std::vector<size_t>* order : {&given, &by_size, &filling}) {
    if (order->size() != records.size()) continue;
    std::vector<RecordShape> shapes;
    shapes.reserve(order->size());
    for (size_t index : *order) shapes.push_back(records[index]);
    Result<std::vector<VolumeCut>> cuts = PlanVolumes(volume0_prefix, shapes, volume_size);
    if (!cuts.ok()) {
      if (!first_error) first_error = cuts.error();
      continue;
    }
    if (!best || cuts->size() < best->cuts.size()) best = OrderedPlan{*order, *cuts};
  }
  if (!best) return *first_error;
  return *best;
}

}  // namespace actualiza
