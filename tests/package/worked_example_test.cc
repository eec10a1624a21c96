#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/step_runner.h"
#include "doubles/forwarding_file_system.h"
#include "package/package_format.h"
#include "package/package_stream.h"
#include "package/publisher_block.h"
#include "package_writer.h"
#include "platform/removable_drive.h"
#include "support/create_file.h"
#include "support/recording_progress_view.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

namespace actualiza {
namespace {

struct Read {
  std::string path;
  uint64_t offset;
  size_t size;
};

// Forwards to the machine's file system and notes every read of an opened file.
class ReadLog final : public ForwardingFileSystem {
 public:
  ReadLog() : ForwardingFileSystem(SystemFileSystem()) {}

  std::vector<Read> reads;

  Result<std::unique_ptr<File>> OpenRead(const std::string& path) override {
    return Wrap<LoggedFile>(inner().OpenRead(path), *this, path);
  }

 private:
  class LoggedFile final : public ForwardingFile {
   public:
    LoggedFile(std::unique_ptr<File> inner, ReadLog& log, std::string path)
        : ForwardingFile(std::move(inner)), log_(log), path_(std::move(path)) {}
    Result<size_t> ReadAt(uint64_t offset, std::span<std::byte> buffer) override {
      log_.reads.push_back({path_, offset, buffer.size()});
      return inner().ReadAt(offset, buffer);
    }

   private:
    ReadLog& log_;
    std::string path_;
  };
};

// A volume 0 of 20,480,178 bytes: program image at 1 to 61,440, header block at 61,441 with a
// 95-byte text, one record with a 26-byte name and 22,346,825 data bytes from 61,582 on.
TEST(WorkedExampleTest, SwitchesAfter39880ChunksAsTheChunkCountRuleDoes) {
  constexpr int64_t kVolume0Length = 20'480'178;
  constexpr int32_t kDataLength = 22'346'825;
  TempDir dir;
  RawPackage package;
  package.program_bytes = std::string(61'440, 'M');
  package.header_text = std::string(95, 'h');
  package.stamp = 45644.5602199074;
  RawRecord record;
  record.name_bytes = "Reportes_de_ventas1.BAK.gz";
  ASSERT_EQ(record.name_bytes.size(), 26u);
  record.data.bytes.resize(kDataLength);
  for (size_t i = 0; i < record.data.bytes.size(); ++i) {
    record.data.bytes[i] = static_cast<char>((i * 131 + i / 509) % 256);
  }
  package.records.push_back(record);
  package.volume_size = kVolume0Length;
  // The worked example's layout: volume 0 without the publisher's block in front of the header.
  package.publisher_block = false;
  Result<WrittenPackage> written = WriteRawPackage(dir / "upd.exe", package);
  ASSERT_TRUE(written.ok()) << written.error().description;
  ASSERT_EQ(written->volume_paths.size(), 2u);
  ASSERT_EQ(written->first_record_pos, 61'548);
  ASSERT_EQ(std::filesystem::file_size(written->volume_paths[0]), uint64_t{kVolume0Length});
  ASSERT_EQ(std::filesystem::file_size(written->volume_paths[1]), 1'928'302u);

  // The chunk-count rule: TrackedPos starts at the first record's position and grows by each
  // chunk; the reader switches when VolumeLength - TrackedPos is less than the next chunk.
  int64_t tracked = written->first_record_pos;
  int64_t chunks_from_volume0 = 0;
  for (int64_t left = kDataLength; left > 0; left -= 512, tracked += 512) {
    if (kVolume0Length - tracked < std::min<int64_t>(left, 512)) {
      EXPECT_EQ(kVolume0Length - tracked, 70);
      break;
    }
    ++chunks_from_volume0;
  }
  EXPECT_EQ(chunks_from_volume0, 39'880);

  UpdateState state;
  state.ProgramPath = written->volume_paths[0];
  state.ExeBasePath = dir / "upd";
  state.FirstRecordPos = written->first_record_pos;
  state.PackageStamp = package.stamp;
  ReadLog log;
  ScriptedDialogs dialogs;
  RecordingProgressView view;
  MountedMedia drive(log, {dir / "sin_medios"});
  ErrorPolicy policy(dialogs, [] { return std::string(); });
  PackageStream stream(state, ReaderServices{log, dialogs, view, drive, policy});
  ASSERT_EQ(stream.OpenPackage(), StepOutcome::kDone);
  RecordHeader header;
  // Every byte from the record's header to its last data byte in volume 0 is read once: the
  // data that the header's read-ahead took is not read again.
  const size_t header_reads = log.reads.size();
  ASSERT_EQ(stream.ReadRecordHeader(header), StepOutcome::kDone);
  EXPECT_EQ(header.data_length, kDataLength);
  auto out = CreateFileAt(SystemFileSystem(), dir / "copia.gz");
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(stream.CopyRecordData(header.data_length, out->get()), StepOutcome::kDone);
  ASSERT_TRUE((*out)->Close().ok());

  uint64_t from_volume0 = 0;
  uint64_t end_in_volume0 = 0;
  std::vector<Read> volume1_reads;
  for (size_t i = header_reads; i < log.reads.size(); ++i) {
    const Read& read = log.reads[i];
    if (read.path == state.ProgramPath) {
      from_volume0 += read.size;
      end_in_volume0 = read.offset + read.size;
    } else {
      volume1_reads.push_back(read);
    }
  }
  EXPECT_EQ(from_volume0, RecordHeaderSize(26) + uint64_t(chunks_from_volume0) * 512);
  EXPECT_EQ(end_in_volume0, 20'480'141u);  // the last data byte is at position 20,480,141
  // Volume 1 beside the program: its trailer is read first, then the data from its first byte.
  ASSERT_GE(volume1_reads.size(), 2u);
  EXPECT_EQ(volume1_reads[0].path, dir / "upd1.bak");
  EXPECT_EQ(volume1_reads[0].offset, 1'928'302u - kTrailerSize);
  EXPECT_EQ(volume1_reads[1].offset, 0u);
  EXPECT_EQ(stream.VolumeNumber(), 1);
  EXPECT_TRUE(dialogs.boxes().empty());
  const std::string copy = ReadFileBytes(dir / "copia.gz");
  ASSERT_EQ(copy.size(), record.data.bytes.size());
  auto differ = std::mismatch(copy.begin(), copy.end(), record.data.bytes.begin());
  EXPECT_EQ(differ.first - copy.begin(), copy.end() - copy.begin());  // first differing byte

  // Vouched for by the publisher's digest, volume 1 is still read once: its digest is taken over
  // the bytes as they are copied, with the trailer read when the volume was opened, and no byte
  // of it is read twice. The record is vouched for once the copy of the last record returns.
  {
    auto volume1 = SystemFileSystem().OpenRead(written->volume_paths[1]);
    ASSERT_TRUE(volume1.ok());
    state.VolumeDigests = std::vector<Sha256Digest>{*DigestFile(**volume1, 1'928'302)};
    state.FileCount = 1;
    ReadLog vouched_log;
    PackageStream vouched(state, ReaderServices{vouched_log, dialogs, view, drive, policy});
    ASSERT_EQ(vouched.OpenPackage(), StepOutcome::kDone);
    ASSERT_EQ(vouched.ReadRecordHeader(header), StepOutcome::kDone);
    std::filesystem::remove(dir / "copia.gz");
    auto again = CreateFileAt(SystemFileSystem(), dir / "copia.gz");
    ASSERT_TRUE(again.ok());
    ASSERT_EQ(vouched.CopyRecordData(header.data_length, again->get()), StepOutcome::kDone);
    ASSERT_TRUE((*again)->Close().ok());
    EXPECT_TRUE(vouched.Vouches(vouched.LastRecordVolumes()));
    EXPECT_TRUE(dialogs.boxes().empty());
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    uint64_t read_from_volume1 = 0;
    for (const Read& read : vouched_log.reads) {
      if (read.path != written->volume_paths[1]) continue;
      spans.emplace_back(read.offset, read.offset + read.size);
      read_from_volume1 += read.size;
    }
    EXPECT_EQ(read_from_volume1, 1'928'302u);
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i) EXPECT_LE(spans[i - 1].second, spans[i].first);
    EXPECT_EQ(ReadFileBytes(dir / "copia.gz"), copy);
  }
}

}  // namespace
}  // namespace actualiza
