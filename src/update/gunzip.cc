#include "update/gunzip.h"

#include <zlib.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "package/little_endian.h"
#include "package/piece_index.h"
#include "update/gunzip_inflate.h"
#include "update/gunzip_pieces.h"

namespace actualiza {
namespace gunzip_internal {

std::vector<std::byte>& ThreadOutputBuffer() {
  thread_local std::vector<std::byte> buffer(kBufferSize);
  return buffer;
}

std::string WriteFailure(const Error& error) {
  return "no se puede escribir el archivo descomprimido: " + error.description;
}

namespace {

// The Spanish text for what zlib found wrong with the member. zlib names the fault in its
// message; the texts it uses for the header and the trailer are stable across its versions.
std::string DescribeDataError(const char* zlib_message) {
  const std::string message = zlib_message == nullptr ? "" : zlib_message;
  if (message == "incorrect header check") return kNotGzip;
  if (message == "unknown compression method") return kNotDeflate;
  if (message == "unknown header flags set") return kReservedFlags;
  if (message == "header crc mismatch") return kHeaderCrc;
  if (message == "incorrect data check") return "el CRC-32 del contenido no coincide";
  if (message == "incorrect length check") return "la longitud del contenido no coincide";
  return kDamaged;
}

}  // namespace

MemberInflater::MemberInflater(File& out) : out_(out), output_(ThreadOutputBuffer()) {}

std::optional<std::string> MemberInflater::Feed(std::span<const std::byte> input) {
  if (fault_) return fault_;
  if (input.empty()) return std::nullopt;
  if (ended_) return Fail(kTrailingData);
  return Inflate(input);
}

std::optional<std::string> MemberInflater::Finish() {
  if (fault_) return fault_;
  if (ended_) return std::nullopt;
  // Whatever the inflater still holds comes out; then the member must have ended.
  if (std::optional<std::string> failure = Inflate({})) return failure;
  return ended_ ? std::nullopt : Fail(kIncomplete);
}

std::optional<std::string> MemberInflater::WriteOutput(size_t produced) {
  if (produced == 0) return std::nullopt;
  Status written = out_.Write(std::span<const std::byte>(output_.data(), produced));
  if (!written.ok()) return Fail(WriteFailure(written.error()));
  return std::nullopt;
}

std::optional<std::string> MemberInflater::Fail(std::string text) {
  fault_ = std::move(text);
  return fault_;
}

namespace {

class ZlibInflater final : public MemberInflater {
 public:
  explicit ZlibInflater(File& out) : MemberInflater(out) {
    std::memset(&stream_, 0, sizeof stream_);
    // 16 + 15: a gzip wrapper only, with the largest window.
    if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) {
      Fail(kNoMemory);
      return;
    }
    initialized_ = true;
    ResetOutput();
  }
  ~ZlibInflater() override {
    if (initialized_) inflateEnd(&stream_);
  }

 private:
  std::optional<std::string> Inflate(std::span<const std::byte> input) override {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(input.data()));
    stream_.avail_in = static_cast<uInt>(input.size());
    for (;;) {
      const uInt available = stream_.avail_in;
      const uInt room = stream_.avail_out;
      const int rc = inflate(&stream_, Z_NO_FLUSH);
      // The output buffer is written out only when full, and at the member's end, so that the
      // writes stay large whatever the input's ratio.
      if (stream_.avail_out == 0 || rc == Z_STREAM_END) {
        const size_t produced = output().size() - stream_.avail_out;
        ResetOutput();
        if (std::optional<std::string> failure = WriteOutput(produced)) return failure;
      }
      switch (rc) {
        case Z_STREAM_END:
          MarkEnded();
          if (stream_.avail_in > 0) return Fail(kTrailingData);
          return std::nullopt;
        case Z_OK:
        case Z_BUF_ERROR: {
          // With room left in the output, all that this input yields has come out.
          if (stream_.avail_in == 0 && stream_.avail_out > 0) return std::nullopt;
          const bool progressed = stream_.avail_in != available || stream_.avail_out != room;
          if (!progressed && stream_.avail_out > 0) return Fail(kDamaged);
          continue;
        }
        case Z_DATA_ERROR:
          return Fail(DescribeDataError(stream_.msg));
        case Z_MEM_ERROR:
          return Fail(kNoMemory);
        default:
          return Fail(kDamaged);
      }
    }
  }

  void ResetOutput() {
    stream_.next_out = reinterpret_cast<Bytef*>(output().data());
    stream_.avail_out = static_cast<uInt>(output().size());
  }

  z_stream stream_;
  bool initialized_ = false;
};

}  // namespace

std::unique_ptr<MemberInflater> MakeZlibInflater(File& out) {
  return std::make_unique<ZlibInflater>(out);
}

}  // namespace gunzip_internal

namespace {

static_assert(sizeof kGunzipErrorPrefix - 1 == 22, "messages drop exactly 22 characters");

std::string Failure(const std::string& text) { return kGunzipErrorPrefix + text; }

}  // namespace

bool InflaterAvailable(Inflater inflater) {
#ifdef ACTUALIZA_HAVE_ISAL
  return inflater == Inflater::kZlib || inflater == Inflater::kIsal;
#else
  return inflater == Inflater::kZlib;
#endif
}

Inflater GunzipInflater() {
#ifdef ACTUALIZA_HAVE_ISAL
  return Inflater::kIsal;
#else
  return Inflater::kZlib;
#endif
}

std::string GunzipWriteFailure(const Error& error) {
  return Failure(gunzip_internal::WriteFailure(error));
}

GunzipWriter::GunzipWriter(std::unique_ptr<File> out, Inflater inflater, size_t piece_workers)
    : out_(std::move(out)),
      inflater_kind_(inflater),
      piece_workers_(piece_workers == 0 ? gunzip_internal::DefaultPieceWorkers() : piece_workers) {
#ifdef ACTUALIZA_HAVE_ISAL
  if (inflater == Inflater::kIsal) {
    inflater_ = gunzip_internal::MakeIsalInflater(*out_);
    return;
  }
#endif
  inflater_ = gunzip_internal::MakeZlibInflater(*out_);
}

GunzipWriter::~GunzipWriter() = default;

namespace {

// The header this reader inflates in pieces: 1F 8B, deflate, and of the flags only FEXTRA. Any
// other member is inflated as one, which judges its header as it always has.
constexpr size_t kFixedHeaderSize = 10;
constexpr uint8_t kFlagExtra = 0x04;

bool MayCarryIndex(std::string_view header) {
  const auto byte = [&](size_t at) { return static_cast<uint8_t>(header[at]); };
  if (header.size() >= 1 && byte(0) != 0x1F) return false;
  if (header.size() >= 2 && byte(1) != 0x8B) return false;
  if (header.size() >= 3 && byte(2) != 8) return false;
  if (header.size() >= 4 && byte(3) != kFlagExtra) return false;
  return true;
}

}  // namespace

void GunzipWriter::InflateWhole() {
  mode_ = Mode::kWhole;
  static_cast<void>(inflater_->Feed(std::as_bytes(std::span(header_))));
  header_.clear();
  header_.shrink_to_fit();
}

void GunzipWriter::ReadHeader(std::span<const std::byte> data) {
  const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  // Most members tell at their first bytes that they carry no index: they go to the inflater
  // as they came, without a copy.
  if (header_.empty() && !MayCarryIndex(bytes)) {
    mode_ = Mode::kWhole;
    static_cast<void>(inflater_->Feed(data));
    return;
  }
  header_.append(bytes);
  if (!MayCarryIndex(header_)) return InflateWhole();
  if (header_.size() < kFixedHeaderSize + 2) return;
  const size_t extra_length = static_cast<size_t>(ReadLittle(header_, kFixedHeaderSize, 2));
  const size_t header_size = kFixedHeaderSize + 2 + extra_length;
  if (header_.size() < header_size) return;
  PieceIndex index =
      FindPieceIndex(std::as_bytes(std::span(header_).subspan(kFixedHeaderSize + 2, extra_length)));
  if (index.kind == PieceIndexKind::kNone) return InflateWhole();
  if (index.kind == PieceIndexKind::kInvalid) {
    mode_ = Mode::kDamaged;
    return;
  }
  mode_ = Mode::kPieces;
  pieces_ = std::make_unique<gunzip_internal::PiecewiseMember>(*out_, std::move(index.pieces),
                                                               inflater_kind_, piece_workers_);
  static_cast<void>(pieces_->Feed(std::as_bytes(std::span(header_).subspan(header_size))));
  header_.clear();
  header_.shrink_to_fit();
}

std::optional<std::string> GunzipWriter::Finish() {
  std::optional<std::string> fault;
  if (mode_ == Mode::kHeader) InflateWhole();
  switch (mode_) {
    case Mode::kHeader:
    case Mode::kWhole:
      fault = inflater_->Finish();
      break;
    case Mode::kPieces:
      fault = pieces_->Finish();
      break;
    case Mode::kDamaged:
      fault = gunzip_internal::kDamaged;
      break;
  }
  if (fault) return Failure(*fault);
  return std::nullopt;
}

Result<size_t> GunzipWriter::ReadAt(uint64_t, std::span<std::byte>) {
  return MakeError(OwnError::kInvalidArgument);
}

Status GunzipWriter::Write(std::span<const std::byte> data) {
  // A fault is kept for Finish.
  switch (mode_) {
    case Mode::kHeader:
      ReadHeader(data);
      break;
    case Mode::kWhole:
      static_cast<void>(inflater_->Feed(data));
      break;
    case Mode::kPieces:
      static_cast<void>(pieces_->Feed(data));
      break;
    case Mode::kDamaged:
      break;
  }
  return OkStatus();
}

Result<uint64_t> GunzipWriter::Length() { return out_->Length(); }

Status GunzipWriter::Sync() { return out_->Sync(); }

Status GunzipWriter::Close() { return out_->Close(); }

}  // namespace actualiza
