#include "ledger/version_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "doubles/fault_file_system.h"
#include "support/ledger_io.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

namespace actualiza {

void PrintTo(const FileEntry& e, std::ostream* os) {
  *os << "{\"" << e.Name << "\", " << FormatDayMonthYearMinute(e.PackageDate) << " ("
      << e.PackageDate << "), installed " << FormatDayMonthYearMinute(e.InstalledDate) << " ("
      << e.InstalledDate << "), " << (e.UpToDate ? "up to date" : "not up to date") << "}";
}

namespace {

DateTime D(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute) {
  return MakeDateTime(year, month, day, hour, minute).value();
}

FileEntry Entry(std::string name, DateTime package_date, DateTime installed_date = 0,
                bool up_to_date = false) {
  FileEntry e;
  e.Name = std::move(name);
  e.PackageDate = package_date;
  e.InstalledDate = installed_date;
  e.UpToDate = up_to_date;
  return e;
}

std::vector<FileEntry> Entries(const FileTable& table) {
  std::vector<FileEntry> entries;
  for (int i = 1; i <= table.LastIndex(); ++i) entries.push_back(table[i]);
  return entries;
}

UpdateState StateFor(const std::string& target_dir, const std::vector<FileEntry>& package) {
  UpdateState state;
  state.TargetDir = target_dir;
  for (const FileEntry& e : package) state.FileTable.Append(e);
  return state;
}

struct LedgerCase {
  std::string name;
  std::optional<std::string> ledger;  // bytes on disk, code page 1252; nothing: no ledger
  std::vector<FileEntry> package;     // entries 1 to N before the reading
  std::vector<std::string> present;   // files in the target directory
  std::string stamp;                  // expected first line, as returned
  std::vector<FileEntry> table;       // expected table after the reading
  std::string rewritten;              // expected ledger after the rewrite
  bool write_stamp_line = false;
};

std::vector<LedgerCase> LedgerCases() {
  const DateTime d1 = D(2024, 10, 26, 11, 59);
  const DateTime d0 = D(2020, 1, 1, 0, 0);
  const std::string l1 = "26/10/2024 11:59";
  const std::string l0 = "01/01/2020 00:00";

  // 150 entry lines: the last names a package entry whose file is present, the others are
  // carried over; all of them come back.
  std::string many = "S\r\n";
  std::string kept = "S\r\n[A.dll]," + l1 + "\r\n[F1150.txt]," + l0 + "\r\n";
  std::vector<FileEntry> many_table = {Entry("A.dll", d1), Entry("F1150.txt", d0, d0, true)};
  for (int i = 1; i <= 150; ++i) {
    // Piece by piece: GCC 12 at -O3 takes "F" + a temporary for an overlapping copy.
    std::string name = "F";
    name += std::to_string(1000 + i);
    name += ".txt";
    many += "[" + name + "]," + l0 + "\r\n";
    if (i < 150) {
      kept += "[" + name + "]," + l0 + "\r\n";
      many_table.push_back(Entry(name, d0, d0));
    }
  }

  return {
      {.name = "no_ledger",
       .ledger = std::nullopt,
       .package = {Entry("A.dll", d1)},
       .present = {"A.dll"},
       .stamp = "",
       .table = {Entry("A.dll", d1)},
       .rewritten = "\r\n[A.dll]," + l1 + "\r\n"},
      {.name = "stamp_line_only",
       .ledger = "Versi\xF3n 3\r\n",
       .package = {Entry("A.dll", d1)},
       .present = {"A.dll"},
       .stamp = "Versión 3",
       .table = {Entry("A.dll", d1)},
       .rewritten = "Versi\xF3n 3\r\n[A.dll]," + l1 + "\r\n"},
      {.name = "stamp_line_rewritten_from_package_stamp",
       .ledger = "viejo\r\n",
       .package = {Entry("A.dll", d1)},
       .present = {},
       .stamp = "viejo",
       .table = {Entry("A.dll", d1)},
       .rewritten = "26/10/2024 11:59:00\r\n[A.dll]," + l1 + "\r\n",
       .write_stamp_line = true},
      {.name = "other_letter_case_up_to_date",
       .ledger = "S\r\n[REPORTES.DLL]," + l1 + "\r\n",
       .package = {Entry("Otro.exe", d0), Entry("Reportes.dll", d1)},
       .present = {"REPORTES.DLL"},
       .stamp = "S",
       .table = {Entry("Otro.exe", d0), Entry("Reportes.dll", d1, d1, true)},
       .rewritten = "S\r\n[Otro.exe]," + l0 + "\r\n[Reportes.dll]," + l1 + "\r\n"},
      {.name = "accented_name_in_other_letter_case",
       .ledger = "S\r\n[A\xD1O.DLL]," + l1 + "\r\n",
       .package = {Entry("año.dll", d1)},
       .present = {"AÑO.DLL"},
       .stamp = "S",
       .table = {Entry("año.dll", d1, d1, true)},
       .rewritten = "S\r\n[a\xF1o.dll]," + l1 + "\r\n"},
      // The file is looked for under the name as the line writes it, with the file system's own
      // rule for letter case: found where listings ignore it.
      {.name = "listing_uses_the_name_as_written",
       .ledger = "S\r\n[REPORTES.DLL]," + l1 + "\r\n",
       .package = {Entry("Reportes.dll", d1)},
       .present = {"Reportes.dll"},
       .stamp = "S",
       .table = {Entry("Reportes.dll", d1, d1, kListingIgnoresCase)},
       .rewritten = "S\r\n[Reportes.dll]," + l1 + "\r\n"},
      {.name = "listed_but_absent",
       .ledger = "S\r\n[Reportes.dll]," + l1 + "\r\n",
       .package = {Entry("Reportes.dll", d1)},
       .present = {},
       .stamp = "S",
       .table = {Entry("Reportes.dll", d1, d1, false)},
       .rewritten = "S\r\n[Reportes.dll]," + l1 + "\r\n"},
      {.name = "installed_date_differs",
       .ledger = "S\r\n[A.dll]," + l0 + "\r\n",
       .package = {Entry("A.dll", d1)},
       .present = {"A.dll"},
       .stamp = "S",
       .table = {Entry("A.dll", d1, d0, false)},
       .rewritten = "S\r\n[A.dll]," + l1 + "\r\n"},
      // A date later than the package's (the package brings an older version back) is not
      // current either: the package's file is installed.
      {.name = "installed_date_later_than_package",
       .ledger = "S\r\n[A.dll],27/10/2024 08:00\r\n",
       .package = {Entry("A.dll", d1)},
       .present = {"A.dll"},
       .stamp = "S",
       .table = {Entry("A.dll", d1, D(2024, 10, 27, 8, 0), false)},
       .rewritten = "S\r\n[A.dll]," + l1 + "\r\n"},
      // The later line sets the installed date; the earlier one already made the entry current.
      {.name = "package_file_listed_twice",
       .ledger = "S\r\n[A.dll]," + l1 + "\r\n[a.DLL]," + l0 + "\r\n",
       .package = {Entry("A.dll", d1)},
       .present = {"A.dll"},
       .stamp = "S",
       .table = {Entry("A.dll", d1, d0, true)},
       .rewritten = "S\r\n[A.dll]," + l1 + "\r\n"},
      // Of two package entries of one name, a line matches the first, even where it follows a
      // line that matched the entry before the second.
      {.name = "package_entry_named_twice_the_first_matches",
       .ledger = "S\r\n[b.txt]," + l1 + "\r\n[A.dll]," + l1 + "\r\n",
       .package = {Entry("A.dll", d1), Entry("b.txt", d1), Entry("a.dll", d1)},
       .present = {"A.dll", "b.txt"},
       .stamp = "S",
       .table = {Entry("A.dll", d1, d1, true), Entry("b.txt", d1, d1, true), Entry("a.dll", d1)},
       .rewritten = "S\r\n[A.dll]," + l1 + "\r\n[b.txt]," + l1 + "\r\n[a.dll]," + l1 + "\r\n"},
      {.name = "other_file_listed_twice",
       .ledger = "S\r\n[Old.txt]," + l0 + "\r\n[Old.txt]," + l1 + "\r\n",
       .package = {Entry("A.dll", d1)},
       .present = {"Old.txt"},
       .stamp = "S",
       .table = {Entry("A.dll", d1), Entry("Old.txt", d0, d0), Entry("Old.txt", d1, d1)},
       .rewritten = "S\r\n[A.dll]," + l1 + "\r\n[Old.txt]," + l0 + "\r\n[Old.txt]," + l1 + "\r\n"},
      // An empty name matches no entry, not even a package entry without name, which is never
      // written.
      {.name = "empty_brackets_carried_over",
       .ledger = "S\r\n[]," + l1 + "\r\n[   ]," + l0 + "\r\n",
       .package = {Entry("A.dll", d1), Entry("", 0), Entry("   ", d0)},
       .present = {},
       .stamp = "S",
       .table = {Entry("A.dll", d1), Entry("", 0), Entry("   ", d0), Entry("", d1, d1),
                 Entry("   ", d0, d0)},
       .rewritten =
           "S\r\n[A.dll]," + l1 + "\r\n[   ]," + l0 + "\r\n[]," + l1 + "\r\n[   ]," + l0 + "\r\n"},
      {.name = "other_separators",
       .ledger = "S\r\n[Old.txt],26-10-2024 11.59 y algo\r\n",
       .package = {},
       .present = {},
       .stamp = "S",
       .table = {Entry("Old.txt", d1, d1)},
       .rewritten = "S\r\n[Old.txt]," + l1 + "\r\n"},
      {.name = "line_ends_after_comma",
       .ledger = "S\r\n[Old.txt],\r\n[Otro.txt],ab/cd/efgh ij:kl\r\n",
       .package = {},
       .present = {},
       .stamp = "S",
       .table = {Entry("Old.txt", D(1999, 11, 30, 0, 0), D(1999, 11, 30, 0, 0)),
                 Entry("Otro.txt", D(1999, 11, 30, 0, 0), D(1999, 11, 30, 0, 0))},
       .rewritten = "S\r\n[Old.txt],30/11/1999 00:00\r\n[Otro.txt],30/11/1999 00:00\r\n"},
      {.name = "line_without_closing_bracket_and_empty_line_ignored",
       .ledger = "S\r\n[Old.txt," + l1 + "\r\n\r\n[A.dll]," + l1 + "\r\n",
       .package = {Entry("A.dll", d1)},
       .present = {"A.dll"},
       .stamp = "S",
       .table = {Entry("A.dll", d1, d1, true)},
       .rewritten = "S\r\n[A.dll]," + l1 + "\r\n"},
      {.name = "date_outside_calendar_reads_as_zero",
       .ledger = "S\r\n[A.dll],01/99/9999 00:00\r\n[Old.txt],01/01/-999 00:00\r\n",
       .package = {Entry("A.dll", d1)},
       .present = {"A.dll"},
       .stamp = "S",
       .table = {Entry("A.dll", d1, 0, false), Entry("Old.txt", 0, 0)},
       .rewritten = "S\r\n[A.dll]," + l1 + "\r\n"},
      {.name = "lone_cr_ends_lines_and_last_line_needs_no_ending",
       .ledger = "S\r[A.dll]," + l1 + "\r[Old.txt]," + l0,
       .package = {Entry("A.dll", d1)},
       .present = {"A.dll"},
       .stamp = "S",
       .table = {Entry("A.dll", d1, d1, true), Entry("Old.txt", d0, d0)},
       .rewritten = "S\r\n[A.dll]," + l1 + "\r\n[Old.txt]," + l0 + "\r\n"},
      // A path inside the target directory, looked for there, written back as the package
      // spells it.
      {.name = "path_in_a_folder_up_to_date",
       .ledger = "S\r\n[LIB\\Motor.dll]," + l1 + "\r\n",
       .package = {Entry("lib\\motor.dll", d1)},
       .present = {"LIB/Motor.dll"},
       .stamp = "S",
       .table = {Entry("lib\\motor.dll", d1, d1, true)},
       .rewritten = "S\r\n[lib\\motor.dll]," + l1 + "\r\n"},
      {.name = "every_one_of_150_entry_lines",
       .ledger = many,
       .package = {Entry("A.dll", d1), Entry("F1150.txt", d0)},
       .present = {"F1150.txt"},
       .stamp = "S",
       .table = many_table,
       .rewritten = kept},
  };
}

void PrintTo(const LedgerCase& c, std::ostream* os) { *os << c.name; }

class LedgerTest : public testing::TestWithParam<LedgerCase> {};

TEST_P(LedgerTest, ReadsThenRewrites) {
  const LedgerCase& c = GetParam();
  TempDir dir;
  if (c.ledger) WriteFileBytes(dir / kVersionFileName, *c.ledger);
  for (const std::string& name : c.present) {
    std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
    WriteFileBytes(dir / name, "x");
  }
  UpdateState state = StateFor(dir.path(), c.package);
  state.WriteStampLine = c.write_stamp_line;
  state.PackageStamp = D(2024, 10, 26, 11, 59);

  std::string stamp = ReadVersionFile(state, SystemFileSystem());
  EXPECT_EQ(stamp, c.stamp);
  EXPECT_EQ(Entries(state.FileTable), c.table);

  ScriptedDialogs dialogs;
  ErrorPolicy policy(dialogs, [] { return std::string("A.dll"); });
  EXPECT_EQ(WriteVersionFile(state, stamp, SystemFileSystem(), policy), StepOutcome::kDone);
  EXPECT_EQ(ReadFileBytes(dir / kVersionFileName), c.rewritten);
  EXPECT_FALSE(PathExists(dir / kVersionTempFileName));
  EXPECT_TRUE(dialogs.boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, LedgerTest, testing::ValuesIn(LedgerCases()),
                         [](const testing::TestParamInfo<LedgerCase>& p) { return p.param.name; });

TEST(LedgerRoundTrip, NamesSurviveInCodePage1252) {
  TempDir dir;
  UpdateState state = StateFor(dir.path(), {});
  state.FileTable.Append(Entry("Año.dll", D(2024, 10, 26, 11, 59), D(2024, 10, 26, 11, 59)));
  state.FileTable.Append(Entry("Œuvre.txt", D(1999, 1, 2, 3, 4), D(1999, 1, 2, 3, 4)));
  SkipSilently runner;
  ASSERT_EQ(WriteVersionFile(state, "Versión 3", SystemFileSystem(), runner), StepOutcome::kDone);
  EXPECT_EQ(ReadFileBytes(dir / kVersionFileName),
            "Versi\xF3n 3\r\n[A\xF1o.dll],26/10/2024 11:59\r\n[\x8Cuvre.txt],02/01/1999 03:04\r\n");

  UpdateState fresh = StateFor(dir.path(), {});
  EXPECT_EQ(ReadVersionFile(fresh, SystemFileSystem()), "Versión 3");
  EXPECT_EQ(Entries(fresh.FileTable), Entries(state.FileTable));
}

// The ledger of the largest package with the carried-over lines of three more is read whole; a
// line beyond that bound is not.
TEST(LedgerReading, ReadsUpToTheBoundOfLines) {
  TempDir dir;
  constexpr int kBound = 4 * 32766;
  std::string ledger = "S\r\n";
  for (int i = 1; i <= kBound + 1; ++i) {
    ledger += "[f" + std::to_string(i) + "],01/01/2020 00:00\r\n";
  }
  WriteFileBytes(dir / kVersionFileName, ledger);
  UpdateState state = StateFor(dir.path(), {});
  EXPECT_EQ(ReadVersionFile(state, SystemFileSystem()), "S");
  ASSERT_EQ(state.FileTable.LastIndex(), kBound);
  EXPECT_EQ(state.FileTable[kBound].Name, "f" + std::to_string(kBound));
}

// A package of many files in one folder: its folder is listed rather than each name looked at,
// and each entry is up to date exactly when a look at its name alone finds a file there, whatever
// else stands at a name (a link, a hidden file, a directory, a name in another letter case,
// nothing). A listing that fails changes nothing of that.
TEST(LedgerReading, AFolderOfManyFilesIsJudgedAsEachNameAlone) {
  TempDir dir;
  const DateTime date = D(2024, 10, 26, 11, 59);
  std::vector<FileEntry> package;
  std::string ledger = "S\r\n";
  auto add = [&](const std::string& name) {
    package.push_back(Entry(name, date));
    ledger += "[" + name + "],26/10/2024 11:59\r\n";
  };
  std::filesystem::create_directories(dir / "lib");
  for (int i = 0; i < 100; ++i) {
    for (const std::string folder : {"", "lib\\"}) {
      add(folder + "f" + std::to_string(i) + ".dll");
      WriteFileBytes(JoinTargetPath(dir.path(), package.back().Name), "x");
    }
  }
  for (const char* odd : {"missing.dll", ".hidden.dll", "folder.dll", "link.dll",
                          "lib\\Case.dll", "lib\\dangling.dll"}) {
    add(odd);
  }
  WriteFileBytes(dir / ".hidden.dll", "x");
  std::filesystem::create_directory(dir / "folder.dll");
  WriteFileBytes(JoinTargetPath(dir.path(), "lib\\case.dll"), "x");
  std::error_code no_links;  // where links cannot be made, those names stand empty
  std::filesystem::create_symlink("f1.dll", dir / "link.dll", no_links);
  std::filesystem::create_symlink("nowhere", JoinTargetPath(dir.path(), "lib\\dangling.dll"),
                                  no_links);
  WriteFileBytes(dir / kVersionFileName, ledger);

  std::vector<bool> alone;
  int files_alone = 0;
  for (const FileEntry& e : package) {
    const std::string path = JoinTargetPath(dir.path(), e.Name);
    alone.push_back(*SystemFileSystem().Probe(path) == PathKind::kFile);
    files_alone += alone.back();
  }
  ASSERT_GE(files_alone, 200);
  ASSERT_LT(files_alone, static_cast<int>(package.size()) - 3) << "the odd names are not all files";

  for (bool listing_fails : {false, true}) {
    SCOPED_TRACE(listing_fails ? "the listing fails" : "the listing works");
    FaultFileSystem fs(SystemFileSystem());
    if (listing_fails) {
      fs.AddRule({FsOp::kListFiles, 1, ErrorKind::kAccess, FaultFileSystem::Repeat::kAlways});
    }
    UpdateState state = StateFor(dir.path(), package);
    ReadVersionFile(state, fs);
    for (size_t i = 0; i < package.size(); ++i) {
      EXPECT_EQ(state.FileTable[static_cast<int>(i) + 1].UpToDate, alone[i]) << package[i].Name;
    }
    EXPECT_EQ(fs.Count(FsOp::kListFiles), 2);
    if (!listing_fails) {
      EXPECT_LT(fs.Count(FsOp::kProbe), 200) << "each name was looked at";
    }
  }
}

// A line that ends across the boundary of two reads, and a CR LF split by that boundary.
TEST(LedgerReading, LinesAcrossReadBoundaries) {
  TempDir dir;
  const size_t chunk = 64 * 1024;
  std::string ledger = "S\r\n[A.dll],26/10/2024 11:59" + std::string(chunk, ' ');
  ledger.resize(chunk - 1);
  ledger += "\r\n[Old.txt],01/01/2020 00:00\r\n";
  WriteFileBytes(dir / kVersionFileName, ledger);
  UpdateState state = StateFor(dir.path(), {Entry("A.dll", D(2024, 10, 26, 11, 59))});
  WriteFileBytes(dir / "A.dll", "x");

  EXPECT_EQ(ReadVersionFile(state, SystemFileSystem()), "S");
  EXPECT_EQ(Entries(state.FileTable),
            (std::vector<FileEntry>{
                Entry("A.dll", D(2024, 10, 26, 11, 59), D(2024, 10, 26, 11, 59), true),
                Entry("Old.txt", D(2020, 1, 1, 0, 0), D(2020, 1, 1, 0, 0))}));
}

struct ReadFaultCase {
  std::string name;
  FsOp op;
  int nth;
  std::string stamp;
  bool a_applied;     // the entry line of A.dll was applied
  bool rest_applied;  // the lines after it were applied
};

void PrintTo(const ReadFaultCase& c, std::ostream* os) { *os << c.name; }

class LedgerReadFaultTest : public testing::TestWithParam<ReadFaultCase> {};

// Reading never fails: what was read before a failure stays applied, the rest counts as absent.
TEST_P(LedgerReadFaultTest, KeepsWhatWasRead) {
  const ReadFaultCase& c = GetParam();
  TempDir dir;
  // The second line is long enough to need a second read: it is cut by the failure and dropped.
  std::string ledger = "S\r\n[A.dll],26/10/2024 11:59\r\n[Old.txt],01/01/2020 00:00" +
                       std::string(100 * 1024, ' ') + "\r\n[Otro.txt],01/01/2020 00:00\r\n";
  WriteFileBytes(dir / kVersionFileName, ledger);
  WriteFileBytes(dir / "A.dll", "x");
  FaultFileSystem faults(SystemFileSystem());
  faults.AddRule({.op = c.op, .nth = c.nth, .kind = ErrorKind::kOther});
  const DateTime d1 = D(2024, 10, 26, 11, 59);
  UpdateState state = StateFor(dir.path(), {Entry("A.dll", d1)});

  EXPECT_EQ(ReadVersionFile(state, faults), c.stamp);
  std::vector<FileEntry> expected = {c.a_applied ? Entry("A.dll", d1, d1, true)
                                                 : Entry("A.dll", d1)};
  if (c.rest_applied) {
    const DateTime d0 = D(2020, 1, 1, 0, 0);
    expected.push_back(Entry("Old.txt", d0, d0));
    expected.push_back(Entry("Otro.txt", d0, d0));
  }
  EXPECT_EQ(Entries(state.FileTable), expected);
  EXPECT_EQ(faults.FailuresInjected(), c.rest_applied ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LedgerReadFaultTest,
    testing::Values(ReadFaultCase{"no_fault", FsOp::kRead, 99, "S", true, true},
                    ReadFaultCase{"listing_fails", FsOp::kProbe, 1, "", false, false},
                    ReadFaultCase{"open_fails", FsOp::kOpenRead, 1, "", false, false},
                    ReadFaultCase{"first_read_fails", FsOp::kRead, 1, "", false, false},
                    ReadFaultCase{"second_read_fails", FsOp::kRead, 2, "S", true, false}),
    [](const testing::TestParamInfo<ReadFaultCase>& p) { return p.param.name; });

}  // namespace
}  // namespace actualiza
