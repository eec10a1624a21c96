#include "ledger/version_file.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/date_time.h"
#include "core/temp_file.h"
#include "platform/cp1252.h"
#include "platform/line_reader.h"

namespace actualiza {
namespace {

// An open-addressed table of positions 1 to n in a list kept elsewhere, looked up by a text with
// the hash and the equality the caller gives. It holds no copy of a text and makes no allocation
// of its own past its one array: the ledger's matching and the listing's names each index tens of
// thousands of names, and a node, a key and a free for each cost more than the rest of the
// reading. Each slot keeps the upper half of its text's hash beside the position, so that a
// look-up passes over other texts without reading them (a miss costs no visit to the list).
class PositionIndex {
 public:
  explicit PositionIndex(size_t count) {
    size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    slots_.assign(slots, 0);
  }

  // The position hashed as `hash` whose text `same` accepts; 0 when there is none.
  template <typename Same>
  uint32_t Find(size_t hash, Same same) const {
    return slots_[Locate(hash, same)] & kPositionBits;
  }
  // Adds `position` unless a position whose text `same` accepts is there already; the position
  // kept under the text.
  template <typename Same>
  uint32_t Insert(size_t hash, uint32_t position, Same same) {
    uint64_t& slot = slots_[Locate(hash, same)];
    if (slot == 0) slot = (Fingerprint(hash) << 32) | position;
    return static_cast<uint32_t>(slot & kPositionBits);
  }

 private:
  static constexpr uint64_t kPositionBits = 0xFFFFFFFFu;
  static uint64_t Fingerprint(size_t hash) { return static_cast<uint64_t>(hash) >> 32; }

  // The slot of the text: the one that holds it, or the empty one where it would go.
  template <typename Same>
  size_t Locate(size_t hash, Same same) const {
    const size_t mask = slots_.size() - 1;
    const uint64_t fingerprint = Fingerprint(hash);
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const uint64_t slot = slots_[i];
      if (slot == 0) return i;
      if ((slot >> 32) == fingerprint && same(static_cast<uint32_t>(slot & kPositionBits))) {
        return i;
      }
    }
  }

  std::vector<uint64_t> slots_;
};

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

// The date-time of an entry line is taken by position from the text after its first comma (the
// whole line without a comma): "DD/MM/YYYY HH:MM", the characters past them unread. Missing
// characters read as 0; a date-time outside the calendar reads as 0, which matches no package date
// and is never written back.
constexpr size_t kDateTextLength = 16;

// The date-time that the first kDateTextLength characters of an entry's date text stand for.
DateTime DateOfText(std::string_view text) {
  auto field = [text](size_t first, size_t count) -> Result<int16_t> {
    std::string_view part = first - 1 < text.size() ? text.substr(first - 1, count) : "";
    // Digits alone, as the installer writes them, are their own value; anything else is read
    // as a number is read everywhere else.
    int16_t value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return RoundToInt16(LeadingNumber(part));
      value = static_cast<int16_t>(value * 10 + (c - '0'));
    }
    return value;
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

// The dates of entry lines, one after another. Lines written together carry the same date, so
// the date text of the line before is kept with its value and not read again.
class EntryDates {
 public:
  DateTime Of(std::string_view line) {
    const size_t comma = line.find(',');
    std::string_view text = comma == std::string_view::npos ? line : line.substr(comma + 1);
    text = text.substr(0, std::min(text.size(), kDateTextLength));
    if (!read_ || text != last_text_) {
      read_ = true;
      last_text_.assign(text);
      last_ = DateOfText(text);
    }
    return last_;
  }

 private:
  bool read_ = false;
  std::string last_text_;
  DateTime last_ = 0;
};

bool IsBlankName(std::string_view name) {
  return name.find_first_not_of(' ') == std::string_view::npos;
}

// The entries that take part in matching, by name ignoring letter case: of equal names the first
// in the table, as a scan from entry 1 would find it. Built once per reading, so that a ledger of
// many lines costs one look-up a line and not a scan of the table. The table may grow while it is
// in use; the entries it indexes are only ever read by their number.
class FirstEntryByName {
 public:
  FirstEntryByName(const FileTable& table, int matchable)
      : table_(table), index_(static_cast<size_t>(matchable)),
        first_of_name_(static_cast<size_t>(matchable) + 1, false) {
    for (int j = 1; j <= matchable; ++j) {
      const std::string& name = table[j].Name;
      const uint32_t kept =
          index_.Insert(HashIgnoringCase(name), static_cast<uint32_t>(j), Named{table_, name});
      first_of_name_[static_cast<size_t>(j)] = kept == static_cast<uint32_t>(j);
    }
  }
  // 0 when no entry has the name.
  int Find(std::string_view name) {
    // A ledger that this program wrote lists the package's entries in the table's order, so the
    // entry after the one found last is tried first: that spares most lines the look-up.
    if (const size_t next = found_ + 1;
        next < first_of_name_.size() && first_of_name_[next] &&
        EqualsIgnoringCase(table_[static_cast<int>(next)].Name, name)) {
      found_ = next;
      return static_cast<int>(next);
    }
    const uint32_t j = index_.Find(HashIgnoringCase(name), Named{table_, name});
    if (j != 0) found_ = j;
    return static_cast<int>(j);
  }

 private:
  // Whether entry k has `name`, ignoring letter case.
  struct Named {
    const FileTable& table;
    std::string_view name;
    bool operator()(uint32_t k) const {
      return EqualsIgnoringCase(table[static_cast<int>(k)].Name, name);
    }
  };

  const FileTable& table_;
  PositionIndex index_;
  std::vector<bool> first_of_name_;  // by entry number
  size_t found_ = 0;
};

// Whether a file stands under a package name in the target directory, as the file system's Probe
// finds it. A package of many files asks this of each: after kLooksBeforeListing names in one
// folder, that folder is listed once, and the names its listing holds need no look of their own.
// A few names cost less one at a time than a listing of a large folder; many cost far less
// listed (on Windows above all, where each look is a directory search of its own).
class InstalledFiles {
 public:
  explicit InstalledFiles(HeldFolders& held) : held_(held) {}

  bool HasFile(const std::string& name) {
    const size_t split = name.rfind('\\');
    const std::string_view folder =
        split == std::string::npos ? std::string_view() : std::string_view(name).substr(0, split);
    // Names of one folder come one after another in a ledger: its record is kept at hand.
    if (last_ == nullptr || folder != last_name_) {
      last_name_.assign(folder);
      last_ = &folders_[last_name_];
    }
    Known& known = *last_;
    if (!known.listed && ++known.looks > kLooksBeforeListing) List(folder, known);
    const std::string_view leaf =
        split == std::string::npos ? std::string_view(name) : std::string_view(name).substr(split + 1);
    if (known.Holds(leaf)) return true;
    if (!known.reached) {
      known.reached = true;
      Result<Folder*> found = held_.Find(folder);
      known.folder = found.ok() ? *found : nullptr;
    }
    // A folder that does not stand, or cannot be held, holds no file of the package.
    if (known.folder == nullptr) return false;
    Result<PathKind> kind = known.folder->Probe(std::string(leaf));
    return kind.ok() && *kind == PathKind::kFile;
  }

 private:
  static constexpr int kLooksBeforeListing = 64;
  // A folder holds no more names worth listing than the ledger holds lines.
  static constexpr size_t kMaxListed = kMaxEntryLines;

  struct Known {
    bool reached = false;
    Folder* folder = nullptr;  // held, once reached; null when it does not stand
    int looks = 0;
    bool listed = false;
    std::vector<std::string> files;  // as listed, in no order
    PositionIndex index{0};          // of `files`, by exact name

    // Whether the listing's k-th name is `leaf`, byte for byte.
    struct Named {
      const std::vector<std::string>& files;
      std::string_view leaf;
      bool operator()(uint32_t k) const { return files[k - 1] == leaf; }
    };
    static size_t Hash(std::string_view leaf) { return std::hash<std::string_view>()(leaf); }

    bool Holds(std::string_view leaf) const {
      return index.Find(Hash(leaf), Named{files, leaf}) != 0;
    }
  };

  void List(std::string_view folder, Known& known) {
    known.listed = true;
    if (!known.reached) {
      known.reached = true;
      Result<Folder*> found = held_.Find(folder);
      known.folder = found.ok() ? *found : nullptr;
    }
    if (known.folder == nullptr) return;
    // A folder that cannot be listed leaves each name to its own look.
    Result<std::vector<std::string>> names = known.folder->ListFiles(kMaxListed);
    if (!names.ok()) return;
    known.files = std::move(*names);
    known.index = PositionIndex(known.files.size());
    for (size_t k = 0; k < known.files.size(); ++k) {
      const std::string& name = known.files[k];
      known.index.Insert(Known::Hash(name), static_cast<uint32_t>(k + 1),
                         Known::Named{known.files, name});
    }
  }

  HeldFolders& held_;
  std::unordered_map<std::string, Known> folders_;  // nodes stay where they are as it grows
  std::string last_name_;
  Known* last_ = nullptr;
};

// Takes one entry line into the table. `name` is the caller's buffer for the line's name, reused
// from line to line.
void ApplyEntryLine(std::string_view line, FirstEntryByName& matchable, UpdateState& state,
                    InstalledFiles& installed, EntryDates& dates, std::string& name) {
  std::optional<std::string_view> raw_name = EntryName(line);
  if (!raw_name) return;
  name.clear();
  AppendCp1252AsUtf8(name, *raw_name);
  DateTime date = dates.Of(line);
  FileTable& table = state.FileTable;
  if (!IsBlankName(name)) {
    if (const int j = matchable.Find(name); j != 0) {
      FileEntry& entry = table[j];
      entry.InstalledDate = date;
      // The name equals a package entry's, which start-up held to the rule for names: it
      // stays inside the target directory.
      if (entry.PackageDate == date && date > 0 && installed.HasFile(name)) {
        entry.UpToDate = true;
      }
      return;
    }
  }
  FileEntry carried;
  carried.Name = name;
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
  LedgerWriter(File& file, StepRunner& runner) : file_(file), runner_(runner) {
    pending_.reserve(2 * kWriteChunk);
  }

  // The buffer that the next bytes are appended to; Added then writes it out once it is full.
  std::string& Buffer() { return pending_; }
  StepOutcome Added() { return pending_.size() >= kWriteChunk ? Flush() : StepOutcome::kDone; }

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

std::string ReadVersionFile(UpdateState& state, HeldFolders& folders) {
  Folder& directory = folders.root();
  Result<PathKind> kind = directory.Probe(kVersionFileName);
  if (!kind.ok() || *kind != PathKind::kFile) return std::string();
  Result<std::unique_ptr<File>> opened = directory.OpenRead(kVersionFileName);
  if (!opened.ok()) return std::string();
  File& file = **opened;

  // Lines are bounded: a line longer than kMaxTextLine ends the reading as a failed read does,
  // so a hostile ledger costs no memory and its endless line is never written back.
  LineReader reader(file, LineReader::Endings::kCr);
  std::string stamp_line;
  if (std::optional<std::string> first = reader.Next()) {
    stamp_line = Cp1252ToUtf8(*first);
    // Only the entries present before this reading take part in matching.
    FirstEntryByName matchable(state.FileTable, state.FileTable.LastIndex());
    InstalledFiles installed(folders);
    uint64_t bytes = 0;
    EntryDates dates;
    std::string line;
    std::string name;
    for (int count = 0; count < kMaxEntryLines && reader.Next(line); ++count) {
      bytes += line.size();
      if (bytes > kMaxEntryBytes) break;
      ApplyEntryLine(line, matchable, state, installed, dates, name);
    }
  }
  // The content has been taken; a failure to release the file changes nothing of it.
  static_cast<void>(file.Close());
  return stamp_line;
}

StepOutcome WriteVersionFile(const UpdateState& state, const std::string& stamp_line,
                             Folder& directory, StepRunner& runner) {
  // Whatever an interrupted rewrite left at the temporary name goes first: creation never reuses
  // it. The removal looks at the name itself, so that a link there, even one to nothing, goes
  // too; nothing there at all is no failure.
  StepOutcome cleared = runner.Run([&]() -> Status {
    Status removed = directory.Remove(kVersionTempFileName);
    if (!removed.ok() && IsNotFound(removed.error())) return OkStatus();
    return removed;
  });
  if (cleared == StepOutcome::kAbandoned) return StepOutcome::kAbandoned;

  std::unique_ptr<TempFile> temp;
  StepOutcome created = runner.Run([&]() -> Status {
    Result<std::unique_ptr<TempFile>> r = TempFile::Create(directory, kVersionTempFileName);
    if (!r.ok()) return r.error();
    temp = std::move(*r);
    return OkStatus();
  });
  if (created != StepOutcome::kDone) return created;

  // Once a step that the new content depends on has been skipped, the temporary file cannot
  // become the ledger: it is released and removed, and the old ledger stays. An abandoned
  // rewrite removes it too, without a word, so that the run leaves nothing of it behind.
  auto discard = [&]() -> StepOutcome {
    StepOutcome removed = runner.Run([&] { return temp->Discard(); });
    if (removed != StepOutcome::kDone) return removed;
    return StepOutcome::kSkipped;
  };
  auto stop = [&](StepOutcome outcome) {
    if (outcome != StepOutcome::kAbandoned) return discard();
    // Left to the run's record of temporaries when it cannot go now.
    static_cast<void>(temp->Discard());
    return StepOutcome::kAbandoned;
  };

  File& file = temp->file();
  LedgerWriter writer(file, runner);
  AppendUtf8AsCp1252(writer.Buffer(), state.WriteStampLine ? FormatGeneralDate(state.PackageStamp)
                                                           : stamp_line);
  writer.Buffer() += kLineEnd;
  if (StepOutcome o = writer.Added(); o != StepOutcome::kDone) return stop(o);

  // Entries written together mostly share their date: its text is formed once for a run of them.
  DateTime formatted = 0;
  std::string date_text;
  const FileTable& table = state.FileTable;
  for (int i = 1; i <= table.LastIndex(); ++i) {
    const FileEntry& entry = table[i];
    TestOutcome dated = runner.Test([&]() -> Result<bool> { return entry.PackageDate > 0; });
    if (dated == TestOutcome::kAbandoned) return StepOutcome::kAbandoned;
    if (dated == TestOutcome::kFalse) continue;
    if (entry.PackageDate != formatted) {
      formatted = entry.PackageDate;
      date_text = FormatDayMonthYearMinute(entry.PackageDate);
    }
    std::string& line = writer.Buffer();
    line += '[';
    AppendUtf8AsCp1252(line, entry.Name);
    line += "],";
    line += date_text;
    line += kLineEnd;
    if (StepOutcome o = writer.Added(); o != StepOutcome::kDone) return stop(o);
  }
  if (StepOutcome o = writer.Flush(); o != StepOutcome::kDone) return stop(o);

  if (StepOutcome o = runner.Run([&] { return file.Sync(); }); o != StepOutcome::kDone) {
    return stop(o);
  }
  // A failed close releases the file all the same, so a repeated close has nothing left to do:
  // the content was made durable by the sync before it.
  bool released = false;
  if (StepOutcome o = runner.Run([&]() -> Status {
        if (released) return OkStatus();
        released = true;
        return temp->Close();
      });
      o != StepOutcome::kDone) {
    return stop(o);
  }
  if (StepOutcome o = runner.Run([&] { return temp->Keep(kVersionFileName); });
      o != StepOutcome::kDone) {
    return stop(o);
  }
  // The new ledger is in place; this only makes the rename durable.
  if (runner.Run([&] { return directory.Sync(); }) == StepOutcome::kAbandoned) {
    return StepOutcome::kAbandoned;
  }
  return StepOutcome::kDone;
}

}  // namespace actualiza
