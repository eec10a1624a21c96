#include "fuzz_entries.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "cli.h"
#include "core/dialog_services.h"
#include "core/held_folders.h"
#include "core/step_runner.h"
#include "doubles/headless.h"
#include "ledger/version_file.h"
#include "manifest.h"
#include "memory_file_system.h"
#include "package/package_format.h"
#include "package/package_stream.h"
#include "platform/sha256.h"
#include "startup/startup.h"
#include "update/group_pipeline.h"
#include "update/gunzip.h"
#include "update/procesa.h"

namespace actualiza::fuzz {
namespace {

// 18 December 2024, 13:26:43, the stamp of the generated volumes.
constexpr DateTime kStamp = 45644.5602199074;
constexpr char kDirectory[] = "/fuzz";

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

// Dialogs that answer every box by giving up (Cancel, then Yes to leaving), so that no input can
// make a run repeat a step or wait for a disk for ever, and that end the program by throwing.
UnattendedDialogs GivingUpDialogs() { return UnattendedDialogs(Answer::kYes); }

std::string Trailer(int32_t position_or_length) {
  std::string out;
  EncodeInt32(position_or_length, out);
  EncodeDouble(kStamp, out);
  out += PackageSignature;
  return out;
}

uint32_t Little(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

}  // namespace

namespace {

// The update run over the package that start-up accepted, into an empty directory, in groups of
// two copies made durable by the inline executor, so that every path of the run's pipeline is
// reached: groups handed over, placed, failed and discarded. A run that showed no box leaves no
// temporary copy behind, whether it finished or ended the program.
void RunUpdate(UpdateState& state, MemoryFileSystem& fs, UnattendedDialogs& dialogs) {
  state.TargetDir = std::string(kDirectory) + "/destino";
  fs.AddDirectory(state.TargetDir);
  HeadlessProgressView view;
  NoRemovableDrive drive;
  std::unique_ptr<GroupExecutor> executor = MakeInlineExecutor();
  RunServices services{fs, dialogs, view, drive};
  services.group_limits.files = 2;
  services.group_executor = executor.get();
  const int boxes_before = dialogs.boxes();
  try {
    const RunResult result = Procesa(state, services);
    Require(result != RunResult::kAlreadyRunning && result != RunResult::kDirectoryInUse,
            "the only run in the directory runs");
  } catch (const ProgramEnded& ended) {
    Require(ended.status == ExitStatus::kBadPackage || ended.status == ExitStatus::kFailure ||
                ended.status == ExitStatus::kUserLeft,
            "the run ends the program only for damage, a fatal failure or a missing disk");
  }
  if (dialogs.boxes() != boxes_before) return;
  for (const std::string& path : fs.FileNames()) {
    Require(!path.ends_with(".BAK") && !path.ends_with(".BAK.gz"),
            "a run without a box leaves no temporary copy");
  }
}

}  // namespace

void RunStartupInput(const uint8_t* data, size_t size) {
  MemoryFileSystem fs;
  fs.AddDirectory(kDirectory);
  const std::string program = std::string(kDirectory) + "/actualiza.exe";
  fs.SetFile(program, std::string(reinterpret_cast<const char*>(data), size));
  NoSettings settings;
  UnattendedDialogs dialogs = GivingUpDialogs();
  UpdateState state;
  HeadlessWindows windows([&] {
    RunUpdate(state, fs, dialogs);
    return ExitStatus::kSuccess;
  });
  StartupServices services{fs, settings, dialogs, windows};
  ExitStatus status = ExitStatus::kFailure;
  try {
    RunStartup(program, state, services);
  } catch (const ProgramEnded& ended) {
    status = ended.status;
  }
  if (!windows.location_shown()) return;
  // Reaching the location window means the package passed every check of start-up.
  Require(status == ExitStatus::kSuccess, "the location window's status ends the program");
  Require(size >= static_cast<size_t>(kTrailerSize) &&
              std::memcmp(data + size - PackageSignature.size(), PackageSignature.data(),
                          PackageSignature.size()) == 0,
          "a package without its signature is refused");
  Require(state.FileCount >= 1, "a package with files");
  Require(state.FileTable.LastIndex() == state.FileCount, "one table entry per counted file");
  // The header text may reach the end of the file (nothing checks it against the trailer); the
  // first record then lies right behind the file, and the update run finds the package damaged.
  Require(state.FirstRecordPos >= 1 && static_cast<uint64_t>(state.FirstRecordPos) <= size + 1,
          "the first record lies at most right behind the program file");
}

std::string PackageStreamInput(const std::vector<std::string>& volumes, int32_t first_record_pos,
                               uint32_t copy_mask, bool append_trailers, uint8_t digest_bits) {
  std::string out;
  out += static_cast<char>((append_trailers ? 1 : 0) | (digest_bits & ~1));
  out += static_cast<char>(volumes.empty() ? 0 : volumes.size() - 1);
  out += static_cast<char>(first_record_pos & 0xFF);
  out += static_cast<char>((first_record_pos >> 8) & 0xFF);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((copy_mask >> (8 * i)) & 0xFF);
  for (size_t i = 0; i + 1 < volumes.size(); ++i) {
    out += static_cast<char>(volumes[i].size() & 0xFF);
    out += static_cast<char>((volumes[i].size() >> 8) & 0xFF);
  }
  for (const std::string& volume : volumes) out += volume;
  return out;
}

void RunPackageStreamInput(const uint8_t* data, size_t size) {
  constexpr size_t kFixed = 8;
  if (size < kFixed) return;
  const bool append_trailers = (data[0] & 1) != 0;
  const int cuts = data[1] & 7;
  int32_t first_record_pos = static_cast<int32_t>(Little(data + 2, 2));
  if (first_record_pos == 0) first_record_pos = 1;
  const uint32_t copy_mask = Little(data + 4, 4);
  size_t at = kFixed;
  if (size < at + 2 * static_cast<size_t>(cuts)) return;
  std::vector<size_t> lengths;
  for (int i = 0; i < cuts; ++i, at += 2) lengths.push_back(Little(data + at, 2));

  MemoryFileSystem fs;
  fs.AddDirectory(kDirectory);
  UpdateState state;
  state.SystemName = "Sistema";
  state.TargetDir = std::string(kDirectory) + "/destino";
  state.ExeBasePath = std::string(kDirectory) + "/upd";
  state.ProgramPath = state.ExeBasePath + ".exe";
  state.PackageStamp = kStamp;
  state.FirstRecordPos = first_record_pos;
  state.FileCount = 32;
  for (int n = 0; n <= cuts; ++n) {
    const size_t left = size - at;
    const size_t length = n < cuts ? std::min(lengths[static_cast<size_t>(n)], left) : left;
    std::string volume(reinterpret_cast<const char*>(data + at), length);
    at += length;
    if (append_trailers) {
      volume += Trailer(n == 0 ? 1 : static_cast<int32_t>(volume.size() + kTrailerSize));
    }
    fs.SetFile(VolumeName(state, n), std::move(volume));
  }
  // The publisher's digests, as the volumes are or with one of them wrong.
  const bool vouched = (data[0] & 2) != 0;
  const int wrong = vouched && (data[0] & 4) != 0 && cuts > 0 ? 1 + (data[0] >> 3) % cuts : 0;
  if (vouched) {
    std::vector<Sha256Digest> digests;
    for (int n = 1; n <= cuts; ++n) {
      Sha256 hash;
      const std::string& content = fs.Content(VolumeName(state, n));
      hash.Update(std::as_bytes(std::span<const char>(content)));
      Result<Sha256Digest> digest = hash.Finish();
      Require(digest.ok(), "a digest can be taken");
      digests.push_back(*digest);
      if (n == wrong) digests.back()[0] ^= std::byte{1};
    }
    state.VolumeDigests = std::move(digests);
  }
  // No record whose bytes came from the volume with the wrong digest, or a later one, is ever
  // vouched for.
  auto check_vouching = [&](const PackageStream& stream, const RecordVolumes& volumes) {
    if (wrong != 0 && volumes.last >= wrong) {
      Require(!stream.Vouches(volumes), "a record of a volume that does not match is vouched for");
    }
  };

  UnattendedDialogs dialogs = GivingUpDialogs();
  HeadlessProgressView view;
  NoRemovableDrive drive;
  ErrorPolicy policy(dialogs, [] { return std::string(); });
  try {
    PackageStream stream(state, ReaderServices{fs, dialogs, view, drive, policy});
    if (stream.OpenPackage() == StepOutcome::kAbandoned) return;
    std::vector<RecordVolumes> copied;
    for (int record = 0; record < 32; ++record) {
      RecordHeader header;
      if (stream.ReadRecordHeader(header) == StepOutcome::kAbandoned) return;
      Require(header.data_length >= 0, "a record read has a length of at least 0");
      Require(stream.ReadOffset() <= stream.VolumeLength() - kTrailerSize,
              "a record header lies before the trailer");
      if (copy_mask & (uint32_t{1} << record)) {
        const std::string out_path = std::string(kDirectory) + "/copia" + std::to_string(record);
        Result<std::unique_ptr<File>> out = fs.CreateExclusive(out_path);
        Require(out.ok(), "a copy can be created");
        const int boxes_before = dialogs.boxes();
        if (stream.CopyRecordData(header.data_length, out->get()) == StepOutcome::kAbandoned) {
          return;
        }
        if (dialogs.boxes() == boxes_before) {
          Require(fs.Content(out_path).size() == static_cast<size_t>(header.data_length),
                  "a copy holds every byte of the record's data");
        }
        static_cast<void>((*out)->Close());
        copied.push_back(stream.LastRecordVolumes());
        Require(copied.back().first <= copied.back().last &&
                    copied.back().last == stream.VolumeNumber(),
                "a record's volumes run from its header's to the current one");
        check_vouching(stream, copied.back());
      } else if (stream.SkipRecordData(header.data_length) == StepOutcome::kAbandoned) {
        return;
      }
      Require(stream.ReadOffset() <= stream.VolumeLength() - kTrailerSize,
              "record data is never taken from a trailer");
    }
    if (stream.ConfirmVolumesUsed() == StepOutcome::kAbandoned) return;
    // Once the volumes used are confirmed, every record copied is vouched for.
    for (const RecordVolumes& volumes : copied) {
      check_vouching(stream, volumes);
      if (vouched && wrong == 0) {
        Require(stream.Vouches(volumes), "a record of volumes that matched is not vouched for");
      }
    }
    stream.Close();
  } catch (const ProgramEnded& ended) {
    Require(ended.status == ExitStatus::kBadPackage || ended.status == ExitStatus::kUserLeft,
            "the reader ends the program only for damage or a missing disk");
  }
}

namespace {

UpdateState LedgerState() {
  UpdateState state;
  state.SystemName = "Sistema";
  state.TargetDir = std::string(kDirectory) + "/destino";
  state.FileCount = 3;
  state.FileTable = FileTable(3);
  const char* names[] = {"a.txt", "B.DLL", "c.cfg"};
  for (int i = 1; i <= 3; ++i) {
    state.FileTable[i].Name = names[i - 1];
    state.FileTable[i].PackageDate = 45591.0 + i / 1440.0;
  }
  return state;
}

// The most entry lines a reading takes: the largest package's with three more packages' worth.
constexpr int kLedgerLineBound = 4 * 32766;

// Reads the ledger at `text`, rewrites it, and returns the rewritten ledger and the table size.
std::string Rewrite(const std::string& text, int& table_size) {
  MemoryFileSystem fs;
  fs.AddDirectory(kDirectory);
  UpdateState state = LedgerState();
  fs.AddDirectory(state.TargetDir);
  const std::string path = state.TargetDir + "/" + kVersionFileName;
  fs.SetFile(path, text);
  Result<std::unique_ptr<Folder>> root = fs.OpenFolder(state.TargetDir);
  Require(root.ok(), "the folder in memory opens");
  HeldFolders held(std::move(*root));
  const std::string stamp_line = ReadVersionFile(state, held);
  table_size = state.FileTable.LastIndex();
  Require(table_size >= state.FileCount && table_size <= state.FileCount + kLedgerLineBound,
          "the ledger adds no more carried-over entries than its bound of lines");
  SkipSilently runner;
  Require(WriteVersionFile(state, stamp_line, held.root(), runner) == StepOutcome::kDone,
          "a rewrite in memory succeeds");
  Require(!fs.Exists(state.TargetDir + "/" + kVersionTempFileName),
          "a finished rewrite leaves no temporary file");
  return fs.Content(path);
}

// Whether a line of `ledger` after the first has a comma before its first "]". The date of such a
// line is read from the text after that comma, inside the name, so it cannot be read back as
// written; package entry names hold no comma, only carried-over lines can.
bool HasNameWithComma(const std::string& ledger) {
  size_t start = ledger.find("\r\n");
  while (start != std::string::npos) {
    start += 2;
    const size_t end = ledger.find("\r\n", start);
    const std::string line = ledger.substr(start, end == std::string::npos ? end : end - start);
    const size_t comma = line.find(',');
    if (comma != std::string::npos && comma < line.find(']')) return true;
    start = end;
  }
  return false;
}

}  // namespace

void RunLedgerInput(const uint8_t* data, size_t size) {
  int first_size = 0;
  const std::string once =
      Rewrite(std::string(reinterpret_cast<const char*>(data), size), first_size);
  int second_size = 0;
  const std::string twice = Rewrite(once, second_size);
  // What a rewrite writes reads back as itself, every line of it, unless the rewrite held more
  // entry lines than a reading takes. (The first rewrite may drop lines: those without a name or
  // a usable date.)
  if (first_size < kLedgerLineBound && !HasNameWithComma(once)) {
    Require(second_size <= first_size, "a rewritten ledger adds no entries");
    Require(twice == once, "rewriting a rewritten ledger changes nothing");
  }
}

void RunManifestInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ManifestText manifest = ParseManifestText(bytes);
  // The input's lines as an editor numbers them, split here without the reader's code.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::vector<std::string_view> physical;
  for (size_t start = 0; start < bytes.size();) {
    const size_t end = std::min(bytes.find('\n', start), bytes.size());
    physical.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  int previous = 0;
  size_t problem = 0;
  for (const ManifestLine& line : manifest.lines) {
    Require(line.number > previous, "kept lines come in the file's order");
    Require(line.number >= 1 && static_cast<size_t>(line.number) <= physical.size(),
            "a kept line's number names a line of the file");
    const std::string_view source = physical[static_cast<size_t>(line.number) - 1];
    Require(!line.text.empty() && line.text.front() != '#', "no blank line or comment is kept");
    Require(IsUtf8(line.text), "a kept line is UTF-8");
    Require(source.find(line.text) != std::string_view::npos, "a kept line is its line's text");
    Require(line.text.find_first_of(" \t\r\n") != 0 &&
                line.text.find_last_of(" \t\r\n") != line.text.size() - 1,
            "a kept line is trimmed");
    // The date after "=" is read as the packer reads it; any text must be safe to try.
    const size_t equals = line.text.rfind('=');
    if (equals != std::string::npos) (void)ParseEntryDateText(line.text.substr(equals + 1));
    previous = line.number;
  }
  for (const ManifestProblem& refused : manifest.problems) {
    Require(refused.number >= 1 && static_cast<size_t>(refused.number) <= physical.size(),
            "a refused line's number names a line of the file");
    const std::string_view source = physical[static_cast<size_t>(refused.number) - 1];
    Require(!IsUtf8(source) || source.find('\0') != std::string_view::npos,
            "only a line that is not UTF-8 or holds a NUL is refused");
    ++problem;
  }
  Require(manifest.lines.size() + problem <= physical.size(), "no line is counted twice");
}

namespace {

struct Outcome {
  std::optional<std::string> error;
  std::string output;
};

// The input written to a GunzipWriter with `inflater` over an in-memory file, in pieces whose
// sizes `piece` chooses from where they start.
template <typename PieceSize>
Outcome Inflate(Inflater inflater, const uint8_t* data, size_t size, PieceSize piece) {
  MemoryFileSystem fs(size_t{16} << 20);
  fs.AddDirectory(kDirectory);
  const std::string out_path = std::string(kDirectory) + "/a.txt.BAK";
  Result<std::unique_ptr<File>> created = fs.CreateExclusive(out_path);
  Require(created.ok(), "the output can be created");
  GunzipWriter writer(std::move(*created), inflater);
  for (size_t at = 0; at < size;) {
    const size_t n = std::min(size - at, piece(at));
    Require(writer.Write(std::as_bytes(std::span(data + at, n))).ok(), "writing never fails");
    at += n;
  }
  Outcome outcome;
  outcome.error = writer.Finish();
  static_cast<void>(writer.Close());
  if (outcome.error) {
    Require(outcome.error->starts_with(kGunzipErrorPrefix),
            "error texts start with the fixed prefix");
  } else {
    outcome.output = fs.Content(out_path);
  }
  return outcome;
}

}  // namespace

void RunGunzipInput(const uint8_t* data, size_t size) {
  std::vector<Outcome> outcomes;
  for (Inflater inflater : {Inflater::kZlib, Inflater::kIsal}) {
    if (!InflaterAvailable(inflater)) continue;
    // In pieces as large as the package reader's copy buffer, as a record's data reaches its copy.
    Outcome outcome = Inflate(inflater, data, size, [](size_t) { return size_t{256} << 10; });
    // The same member fed in small pieces; the input's own bytes choose the pieces' sizes.
    const Outcome in_pieces =
        Inflate(inflater, data, size, [&](size_t at) { return size_t{1} + data[at] % 61; });
    Require(in_pieces.error.has_value() == outcome.error.has_value(),
            "a member fed in pieces is accepted or refused as the whole member is");
    Require(in_pieces.output == outcome.output, "a member fed in pieces yields the same bytes");
    outcomes.push_back(std::move(outcome));
  }
  // zlib comes first. What it accepts every inflater accepts, with the same bytes. ISA-L is more
  // lenient about malformed Huffman code sets in dynamic block headers (a set of distance codes
  // that zlib calls invalid); what it accepts beyond zlib must still be the content that the
  // member's CRC-32 and length describe.
  const Outcome& reference = outcomes.front();
  for (const Outcome& outcome : outcomes) {
    if (!reference.error) {
      Require(!outcome.error, "every inflater accepts what zlib accepts");
      Require(outcome.output == reference.output, "every inflater yields the same bytes");
    } else if (!outcome.error) {
      Require(size >= 18, "an accepted member has a header and a trailer");
      const uint32_t crc =
          static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(outcome.output.data()),
                                      static_cast<uInt>(outcome.output.size())));
      Require(crc == Little(data + size - 8, 4), "accepted content matches the member's CRC-32");
      Require(static_cast<uint32_t>(outcome.output.size()) == Little(data + size - 4, 4),
              "accepted content matches the member's length");
    }
  }
}

const std::vector<Target>& Targets() {
  static const std::vector<Target> kTargets = {
      {"startup", RunStartupInput},
      {"package_stream", RunPackageStreamInput},
      {"ledger", RunLedgerInput},
      {"gunzip", RunGunzipInput},
      {"manifest", RunManifestInput},
  };
  return kTargets;
}

std::optional<Target> FindTarget(const std::string& name) {
  for (const Target& target : Targets()) {
    if (name == target.name) return target;
  }
  return std::nullopt;
}

}  // namespace actualiza::fuzz
