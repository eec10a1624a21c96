// Gunzip's inflater over ISA-L, for builds that found it. It must accept and reject exactly the
// members that zlib does, and ISA-L differs from zlib in ways that are handled here:
// - its one-call gzip wrapper refuses a valid header with a header CRC when the header does not
//   fit in the first input buffer, so the header is read first, across as many buffers as it
//   needs, and the deflate data and trailer are then inflated without the wrapper;
// - it accepts the reserved header flag bits, which zlib refuses;
// - it reports no error for a member cut short, so the final block must have been reached when
//   the input ends;
// - its output counter is 32 bits wide, so nothing here relies on it.
#ifdef ACTUALIZA_HAVE_ISAL

#include <isa-l/igzip_lib.h>

#include <cstdint>
#include <memory>
#include <span>

#include "update/gunzip_inflate.h"

namespace actualiza::gunzip_internal {
namespace {

constexpr uint8_t kId1 = 0x1F;
constexpr uint8_t kId2 = 0x8B;
constexpr uint8_t kDeflate = 8;
constexpr uint8_t kReservedFlagBits = 0xE0;

// The inflate state is large (tens of kilobytes of tables); it is made once per thread and reset
// for each member.
inflate_state& ThreadState() {
  thread_local std::unique_ptr<inflate_state> state;
  if (state == nullptr) {
    state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
  }
  return *state;
}

// What the first bytes of a member say, judged in zlib's order: identification, method, flags.
std::optional<std::string> CheckLeadingBytes(const uint8_t* bytes, size_t count) {
  if (count >= 1 && bytes[0] != kId1) return kNotGzip;
  if (count >= 2 && bytes[1] != kId2) return kNotGzip;
  if (count >= 3 && bytes[2] != kDeflate) return kNotDeflate;
  if (count >= 4 && (bytes[3] & kReservedFlagBits) != 0) return kReservedFlags;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> InflateWithIsal(File& in, File& out) {
  Buffers& buffers = ThreadBuffers();
  std::vector<std::byte>& input = buffers.input;
  std::vector<std::byte>& output = buffers.output;
  inflate_state& state = ThreadState();
  isal_inflate_reset(&state);

  uint64_t offset = 0;
  bool input_ended = false;
  auto refill = [&]() -> std::optional<std::string> {
    Result<size_t> n = in.ReadAt(offset, input);
    if (!n.ok()) return ReadFailure(n.error());
    offset += *n;
    input_ended = *n < input.size();
    state.next_in = reinterpret_cast<uint8_t*>(input.data());
    state.avail_in = static_cast<uint32_t>(*n);
    return std::nullopt;
  };

  if (std::optional<std::string> failure = refill()) return failure;
  if (std::optional<std::string> fault = CheckLeadingBytes(state.next_in, state.avail_in)) {
    return fault;
  }

  // The header, over as many reads as it takes. Its name, comment and extra field are not kept.
  isal_gzip_header header;
  isal_gzip_header_init(&header);
  for (;;) {
    const int rc = isal_read_gzip_header(&state, &header);
    if (rc == ISAL_DECOMP_OK) break;
    if (rc == ISAL_END_INPUT) {
      if (input_ended) return kIncomplete;
      if (std::optional<std::string> failure = refill()) return failure;
      continue;
    }
    if (rc == ISAL_INVALID_WRAPPER) return kNotGzip;
    if (rc == ISAL_UNSUPPORTED_METHOD) return kNotDeflate;
    if (rc == ISAL_INCORRECT_CHECKSUM) return kHeaderCrc;
    return kDamaged;
  }

  // The deflate data, then the trailer's CRC-32 and length, checked by ISA-L.
  state.crc_flag = ISAL_GZIP_NO_HDR_VER;
  state.next_out = reinterpret_cast<uint8_t*>(output.data());
  state.avail_out = static_cast<uint32_t>(output.size());
  for (;;) {
    if (state.avail_in == 0 && !input_ended) {
      if (std::optional<std::string> failure = refill()) return failure;
    }
    const uint32_t room = state.avail_out;
    const uint32_t available = state.avail_in;
    const int rc = isal_inflate(&state);
    if (rc == ISAL_INCORRECT_CHECKSUM) return "el CRC-32 o la longitud del contenido no coincide";
    if (rc != ISAL_DECOMP_OK) return kDamaged;
    const bool finished = state.block_state == ISAL_BLOCK_FINISH;
    const bool progressed = state.avail_out != room || state.avail_in != available;
    const size_t produced = output.size() - state.avail_out;
    if (state.avail_out == 0 || (finished && produced > 0)) {
      Status written = out.Write(std::span<const std::byte>(output.data(), produced));
      if (!written.ok()) return WriteFailure(written.error());
      state.next_out = reinterpret_cast<uint8_t*>(output.data());
      state.avail_out = static_cast<uint32_t>(output.size());
    }
    if (finished) break;
    if (!progressed && state.avail_in == 0 && input_ended) {
      // Nothing more will come and nothing more came out: the member was cut short.
      return kIncomplete;
    }
    if (!progressed && state.avail_in > 0) return kDamaged;
  }

  return CheckNothingFollows(in, offset, state.avail_in, input_ended);
}

}  // namespace actualiza::gunzip_internal

#endif  // ACTUALIZA_HAVE_ISAL
