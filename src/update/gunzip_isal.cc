// GunzipWriter's inflater over ISA-L, for builds that found it. It must accept and reject exactly
// the members that zlib does, and ISA-L differs from zlib in ways that are handled here:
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

namespace {

class IsalInflater final : public MemberInflater {
 public:
  explicit IsalInflater(File& out) : MemberInflater(out), state_(ThreadState()) {
    isal_inflate_reset(&state_);
    isal_gzip_header_init(&header_);
  }

 private:
  std::optional<std::string> Inflate(std::span<const std::byte> input) override {
    state_.next_in = reinterpret_cast<uint8_t*>(const_cast<std::byte*>(input.data()));
    state_.avail_in = static_cast<uint32_t>(input.size());
    if (!in_deflate_data_) {
      // With no more input, a header still unread means the member was cut short.
      if (input.empty()) return std::nullopt;
      if (std::optional<std::string> failure = ReadHeader()) return failure;
      if (!in_deflate_data_) return std::nullopt;
    }
    return InflateData();
  }

  // The header, over as many pieces as it takes. Its name, comment and extra field are not kept.
  std::optional<std::string> ReadHeader() {
    // zlib judges the first bytes before the rest of the header; so does this inflater.
    for (uint32_t i = 0; leading_count_ < sizeof leading_ && i < state_.avail_in; ++i) {
      leading_[leading_count_++] = state_.next_in[i];
    }
    if (std::optional<std::string> fault = CheckLeadingBytes(leading_, leading_count_)) {
      return Fail(*fault);
    }
    const int rc = isal_read_gzip_header(&state_, &header_);
    if (rc == ISAL_END_INPUT) return std::nullopt;
    if (rc == ISAL_INVALID_WRAPPER) return Fail(kNotGzip);
    if (rc == ISAL_UNSUPPORTED_METHOD) return Fail(kNotDeflate);
    if (rc == ISAL_INCORRECT_CHECKSUM) return Fail(kHeaderCrc);
    if (rc != ISAL_DECOMP_OK) return Fail(kDamaged);
    // The deflate data, then the trailer's CRC-32 and length, checked by ISA-L.
    in_deflate_data_ = true;
    state_.crc_flag = ISAL_GZIP_NO_HDR_VER;
    ResetOutput();
    return std::nullopt;
  }

  // Inflates until the input given is used up and all the output it allows has been written.
  std::optional<std::string> InflateData() {
    for (;;) {
      const uint32_t room = state_.avail_out;
      const uint32_t available = state_.avail_in;
      const int rc = isal_inflate(&state_);
      if (rc == ISAL_INCORRECT_CHECKSUM) {
        return Fail("el CRC-32 o la longitud del contenido no coincide");
      }
      if (rc != ISAL_DECOMP_OK) return Fail(kDamaged);
      const bool finished = state_.block_state == ISAL_BLOCK_FINISH;
      const bool progressed = state_.avail_out != room || state_.avail_in != available;
      const size_t produced = output().size() - state_.avail_out;
      if (state_.avail_out == 0 || (finished && produced > 0)) {
        ResetOutput();
        if (std::optional<std::string> failure = WriteOutput(produced)) return failure;
      }
      if (finished) {
        MarkEnded();
        if (state_.avail_in > 0) return Fail(kTrailingData);
        return std::nullopt;
      }
      if (!progressed) {
        if (state_.avail_in > 0) return Fail(kDamaged);
        return std::nullopt;  // more input is needed
      }
    }
  }

  void ResetOutput() {
    state_.next_out = reinterpret_cast<uint8_t*>(output().data());
    state_.avail_out = static_cast<uint32_t>(output().size());
  }

  inflate_state& state_;
  isal_gzip_header header_;
  uint8_t leading_[4] = {};
  size_t leading_count_ = 0;
  bool in_deflate_data_ = false;
};

}  // namespace

std::unique_ptr<MemberInflater> MakeIsalInflater(File& out) {
  return std::make_unique<IsalInflater>(out);
}

namespace {

// Raw deflate pieces. The state is this inflater's own: one per worker thread.
class IsalPieceInflater final : public PieceInflater {
 public:
  IsalPieceInflater() : state_(std::make_unique<inflate_state>()) {
    isal_inflate_init(state_.get());
  }

  std::optional<std::string> Inflate(std::span<const std::byte> input, std::span<std::byte> output,
                                     bool last, size_t& produced) override {
    inflate_state& state = *state_;
    isal_inflate_reset(&state);
    state.crc_flag = ISAL_DEFLATE;
    state.next_in = reinterpret_cast<uint8_t*>(const_cast<std::byte*>(input.data()));
    state.avail_in = static_cast<uint32_t>(input.size());
    state.next_out = reinterpret_cast<uint8_t*>(output.data());
    state.avail_out = static_cast<uint32_t>(output.size());
    int rc = isal_inflate(&state);
    produced = output.size() - state.avail_out;
    if (rc != ISAL_DECOMP_OK) return kDamaged;
    if (last) {
      if (state.block_state == ISAL_BLOCK_FINISH && state.avail_in == 0) return std::nullopt;
      return kDamaged;
    }
    if (state.avail_out != 0) return kDamaged;
    // The rest of the input (the end of the block, the flush) must yield nothing more, and the
    // piece must end between blocks, byte-aligned, before the final one.
    uint8_t spare = 0;
    state.next_out = &spare;
    state.avail_out = 1;
    rc = isal_inflate(&state);
    if (rc != ISAL_DECOMP_OK || state.avail_out == 0 || state.avail_in != 0) return kDamaged;
    // Between blocks ISA-L is at a new header, or waits in one for its first bits; byte-aligned
    // it holds no bits and no bytes of a header.
    const bool between_blocks =
        state.block_state == ISAL_BLOCK_NEW_HDR || state.block_state == ISAL_BLOCK_HDR;
    if (!between_blocks || state.bfinal != 0 || state.read_in_length != 0 ||
        state.tmp_in_size != 0) {
      return kDamaged;
    }
    return std::nullopt;
  }

 private:
  std::unique_ptr<inflate_state> state_;
};

}  // namespace

std::unique_ptr<PieceInflater> MakeIsalPieceInflater() {
  return std::make_unique<IsalPieceInflater>();
}

}  // namespace actualiza::gunzip_internal

#endif  // ACTUALIZA_HAVE_ISAL
