#include "ledger/version_file.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "core/date_time.h"
#include "core/run_leftovers.h"
#include "platform/cp1252.h"
#include "platform/line_reader.h"

namespace actualiza {
namespace {

// Every entry line is read, up to a bound that holds the ledger of the largest package (32,766
// lines, one a file) with the carried-over lines of three more such packages: 131,064 lines. The
// bytes of those lines are bounded too, at 48 MiB: as many lines with names of the longest a
// package writes (248 characters, 267 bytes a line) take 35 MB. A real ledger stays far below
// both; a hostile one costs no more than that. What lies beyond is not read, and not written back.
constexpr int kMaxEntryLines = 4 * 32766;
constexpr uint64_t kMaxEntryBytes = 48ull << 20;
constexpr size_t kWriteChunk = 64 * 1024;
constexpr char kLineEnd[] = "\r\n";

// The name of an entry line: from its 2nd character up to the first "]" at or after it. A line
// without that "]" yields no name. Taking the rest of the line instead would make a name out of
// the date text, which names no file and would only be written back as it is; taking an empty
// name would make the line an entry that stands for every file, so that every later run would
// reinstall everything (and an empty line, as editors leave them, would do the same).
std::optional<std::string_view> EntryName(std::string_view line) {
  size_t close = line.find(']', 1);
  if (close == std::string_view::npos) return std::nullopt;
  return line.substr(1, close - 1);
}

// The date-time of an entry line, taken by position from the text after its first comma (the
// whole line without a comma). Missing characters read as 0; a date-time outside the calendar
// reads as 0, which matches no package date and is never written back.
DateTime EntryDate(std::string_view line) {
  size_t comma = line.find(',');
  std::string_view text = comma == std::string_view::npos ? line : line.substr(comma + 1);
  auto field = [text](size_t first, size_t count) {
    std::string_view part = first - 1 < text.size() ? text.substr(first - 1, count) : "";
    return RoundToInt16(LeadingNumber(part));
  };
  Result<int16_t> day = field(1, 2);
  Result<int16_t> month = field(4, 2);
  Result<int16_t> year = field(7, 4);
  Result<int16_t> hour = field(12, 2);
  Result<int16_t> minute = field(15, 2);
  if (!day.ok() || !month.ok() || !year.ok() || !hour.ok() || !minute.ok()) return 0;
  Result<DateTime> date = MakeDateTime(*year, *month, *day, *hour, *minute);
  return date.ok() ? *date : 0;
}

bool IsBlankName(std::string_view name) {
  return name.find_first_not_of(' ') == std::string_view::npos;
}

// The entries that take part in matching, by upper-cased name: of equal names the first in the
// table, as a scan from entry 1 would find it. Built once per reading, so that a ledger of many
// lines costs one look-up a line and not a scan of the table.
class FirstEntryByName {
 public:
  FirstEntryByName(const FileTable& table, int matchable) {
    first_.reserve(static_cast<size_t>(matchable));
    for (int j = 1; j <= matchable; ++j) first_.emplace(UpperCase(table[j].Name), j);
  }
  // 0 when no entry has the name.
  int Find(const std::string& name) const {
    auto it = first_.find(UpperCase(name));
    return it == first_.end() ? 0 : it->second;
  }

 private:
  std::unordered_map<std::string, int> first_;
};

void ApplyEntryLine(std::string_view line, const FirstEntryByName& matchable, UpdateState& state,
                    FileSystem& file_system) {
  std::optional<std::string_view> raw_name = EntryName(line);
  if (!raw_name) return;
  std::string name = Cp1252ToUtf8(*raw_name);
  DateTime date = EntryDate(line);
  FileTable& table = state.FileTable;
  if (!IsBlankName(name)) {
    if (const int j = matchable.Find(name); j != 0) {
      FileEntry& entry = table[j];
      entry.InstalledDate = date;
      // The name equals a package entry's, which start-up held to the rule for names: it
      // stays inside the target directory.
      if (entry.PackageDate == date && date > 0) {
        Result<PathKind> kind = file_system.Probe(JoinTargetPath(state.TargetDir, name));
        if (kind.ok() && *kind == PathKind::kFile) entry.UpToDate = true;
      }
      return;
    }
  }
  FileEntry carried;
  carried.Name = std::move(name);
  carried.PackageDate = date;
  carried.InstalledDate = date;
  table.Append(std::move(carried));
}

std::span<const std::byte> Bytes(std::string_view text) {
  return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

// Appends the new ledger's bytes to the temporary file through buffered writes, each one step.
class LedgerWriter {
 public:
  LedgerWriter(File& file, StepRunner& runner) : file_(file), runner_(runner) {}

  // Adds `bytes`; writes the buffer out once it is full.
  StepOutcome Add(std::string_view bytes) {
    pending_.append(bytes);
    return pending_.size() >= kWriteChunk ? Flush() : StepOutcome::kDone;
  }

  StepOutcome Flush() {
    if (pending_.empty()) return StepOutcome::kDone;
    bool repeated = false;
    StepOutcome outcome = runner_.Run([&]() -> Status {
      std::string_view rest = pending_;
      if (repeated) {
        // A failed write may have stored part of the buffer: go on from where the file ends, so
        // that a repeated write never stores a byte twice.
        Result<uint64_t> length = file_.Length();
        if (!length.ok()) return length.error();
        if (*length < written_ || *length - written_ > pending_.size()) {
          return MakeError(OwnError::kBadPosition);
        }
        rest.remove_prefix(static_cast<size_t>(*length - written_));
      }
      repeated = true;
      return file_.Write(Bytes(rest));
    });
    if (outcome == StepOutcome::kDone) {
      written_ += pending_.size();
      pending_.clear();
    }
    return outcome;
  }

 private:
  File& file_;
  StepRunner& runner_;
  std::string pending_;
  uint64_t written_ = 0;
};

}  // namespace

std::string ReadVersionFile(UpdateState& state, FileSystem& file_system) {
  const std::string path = JoinPath(state.TargetDir, kVersionFileName);
  Result<PathKind> kind = file_system.Probe(path);
  if (!kind.ok() || *kind != PathKind::kFile) return std::string();
  Result<std::unique_ptr<File>> opened = file_system.OpenRead(path);
  if (!opened.ok()) return std::string();
  File& file = **opened;

  // Lines are bounded: a line longer than kMaxTextLine ends the reading as a failed read does,
  // so a hostile ledger costs no memory and its endless line is never written back.
  LineReader reader(file, LineReader::Endings::kCr);
  std::string stamp_line;
  if (std::optional<std::string> first = reader.Next()) {
    stamp_line = Cp1252ToUtf8(*first);
    // Only the entries present before this reading take part in matching.
    const FirstEntryByName matchable(state.FileTable, state.FileTable.LastIndex());
    uint64_t bytes = 0;
    for (int count = 0; count < kMaxEntryLines; ++count) {
      std::optional<std::string> line = reader.Next();
      if (!line) break;
      bytes += line->size();
      if (bytes > kMaxEntryBytes) break;
      ApplyEntryLine(*line, matchable, state, file_system);
    }
  }
  // The content has been taken; a failure to release the file changes nothing of it.
  static_cast<void>(file.Close());
  return stamp_line;
}

StepOutcome WriteVersionFile(const UpdateState& state, const std::string& stamp_line,
                             FileSystem& file_system, StepRunner& runner) {
  const std::string ledger_path = JoinPath(state.TargetDir, kVersionFileName);
  const std::string temp_path = JoinPath(state.TargetDir, kVersionTempFileName);

  // Whatever an interrupted rewrite left at the temporary name goes first: creation never reuses
  // it. The removal looks at the name itself, so that a link there, even one to nothing, goes
  // too; nothing there at all is no failure.
  StepOutcome cleared = runner.Run([&]() -> Status {
    Status removed = file_system.Remove(temp_path);
    if (!removed.ok() && IsNotFound(removed.error())) return OkStatus();
    return removed;
  });
  if (cleared == StepOutcome::kAbandoned) return StepOutcome::kAbandoned;

  std::unique_ptr<File> file;
  StepOutcome created = runner.Run([&]() -> Status {
    Result<std::unique_ptr<File>> r = file_system.CreateExclusive(temp_path);
    if (!r.ok()) return r.error();
    file = std::move(*r);
    RunLeftovers::Current().Created(temp_path);
    return OkStatus();
  });
  if (created != StepOutcome::kDone) return created;

  // Once a step that the new content depends on has been skipped, the temporary file cannot
  // become the ledger: it is released and removed, and the old ledger stays. An abandoned
  // rewrite removes it too, without a word, so that the run leaves nothing of it behind.
  auto discard = [&]() -> StepOutcome {
    file.reset();
    StepOutcome removed = runner.Run([&] { return file_system.Remove(temp_path); });
    if (removed != StepOutcome::kDone) return removed;
    RunLeftovers::Current().Settled(temp_path);
    return StepOutcome::kSkipped;
  };
  auto stop = [&](StepOutcome outcome) {
    if (outcome != StepOutcome::kAbandoned) return discard();
    file.reset();
    if (file_system.Remove(temp_path).ok()) RunLeftovers::Current().Settled(temp_path);
    return StepOutcome::kAbandoned;
  };

  LedgerWriter writer(*file, runner);
  std::string line =
      Utf8ToCp1252(state.WriteStampLine ? FormatGeneralDate(state.PackageStamp) : stamp_line);
  line += kLineEnd;
  if (StepOutcome o = writer.Add(line); o != StepOutcome::kDone) return stop(o);

  const FileTable& table = state.FileTable;
  for (int i = 1; i <= table.LastIndex(); ++i) {
    const FileEntry& entry = table[i];
    TestOutcome dated = runner.Test([&]() -> Result<bool> { return entry.PackageDate > 0; });
    if (dated == TestOutcome::kAbandoned) return StepOutcome::kAbandoned;
    if (dated == TestOutcome::kFalse) continue;
    line.clear();
    line += '[';
    line += Utf8ToCp1252(entry.Name);
    line += "],";
    line += FormatDayMonthYearMinute(entry.PackageDate);
    line += kLineEnd;
    if (StepOutcome o = writer.Add(line); o != StepOutcome::kDone) return stop(o);
  }
  if (StepOutcome o = writer.Flush(); o != StepOutcome::kDone) return stop(o);

  if (StepOutcome o = runner.Run([&] { return file->Sync(); }); o != StepOutcome::kDone) {
    return stop(o);
  }
  // A failed close releases the file all the same, so a repeated close has nothing left to do:
  // the content was made durable by the sync before it.
  bool released = false;
  if (StepOutcome o = runner.Run([&]() -> Status {
        if (released) return OkStatus();
        released = true;
        return file->Close();
      });
      o != StepOutcome::kDone) {
    return stop(o);
  }
  file.reset();
  if (StepOutcome o = runner.Run([&] { return file_system.Rename(temp_path, ledger_path); });
      o != StepOutcome::kDone) {
    return stop(o);
  }
  RunLeftovers::Current().Settled(temp_path);
  // The new ledger is in place; this only makes the rename durable.
  if (runner.Run([&] { return file_system.SyncDirectory(state.TargetDir); }) ==
      StepOutcome::kAbandoned) {
    return StepOutcome::kAbandoned;
  }
  return StepOutcome::kDone;
}

}  // namespace actualiza
