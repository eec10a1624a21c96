#include "update/procesa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/cp1252.h"
#include "update/entry_index.h"
#include "update/run_fixture.h"

namespace actualiza {
namespace {

TEST_F(RunTest, TypicalRunInstallsTheOneFileThatIsNotCurrent) {
  Make({F("a.txt", "nuevo a"), F("b.dll", "nuevo b"), F("c.exe", "nuevo c")});
  WriteFileBytes(JoinPath(target_, "a.txt"), "nuevo a");
  WriteFileBytes(JoinPath(target_, "b.dll"), "nuevo b");
  WriteFileBytes(JoinPath(target_, "c.exe"), "viejo c");
  WriteLedger({"sello anterior", std::string("[a.txt],") + kNewDate,
               std::string("[b.dll],") + kNewDate, "[c.exe],01/02/2023 10:00"});

  RunOutcome outcome = Run();

  EXPECT_EQ(outcome.result, RunResult::kFinished);
  EXPECT_TRUE(dialogs_.boxes().empty());
  EXPECT_EQ(ReadFileBytes(JoinPath(target_, "c.exe")), "nuevo c");
  EXPECT_EQ(view_.files_text, " c.exe\r\n1 archivo(s) actualizado(s)..\r\n");
  EXPECT_EQ(view_.files_caret, view_.files_text.size());
  EXPECT_EQ(view_.label2, "La actualización de Sistema finalizó satisfactoriamente");
  EXPECT_EQ(view_.descripcion, "Descomprimiendo:\r" + JoinPath(target_, "c.exe"));
  EXPECT_EQ(view_.progreso_max, 4);
  EXPECT_EQ(view_.progreso_value, 3);
  EXPECT_EQ(Ledger(), std::string("sello anterior\r\n[a.txt],") + kNewDate + "\r\n[b.dll]," +
                          kNewDate + "\r\n[c.exe]," + kNewDate + "\r\n");
  for (const auto& [name, content] : Contents(target_)) EXPECT_FALSE(IsTemporary(name)) << name;
}

TEST_F(RunTest, NewVersionReachesTheDiskBeforeItTakesTheInstalledName) {
  Make({F("a.txt", "a nuevo")});
  WriteFileBytes(JoinPath(target_, "a.txt"), "a viejo");

  EXPECT_EQ(Run().result, RunResult::kFinished);

  const std::vector<std::string>& log = fs_.Log();
  auto at = [&](const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) - log.begin();
  };
  const std::string copy = JoinPath(target_, "a.txt.BAK");
  const auto rename = at("rename " + copy + " -> " + JoinPath(target_, "a.txt"));
  ASSERT_LT(rename, static_cast<std::ptrdiff_t>(log.size()));
  EXPECT_LT(at("sync " + copy), rename);
  // The name it took is made durable after it took it.
  EXPECT_GT(std::find(log.rbegin(), log.rend(), "sync-directory " + target_).base() - log.begin(),
            rename);
  // The installed file is never removed: the rename replaces it.
  EXPECT_EQ(at("remove " + JoinPath(target_, "a.txt")), static_cast<std::ptrdiff_t>(log.size()));
  EXPECT_EQ(ReadFileBytes(JoinPath(target_, "a.txt")), "a nuevo");
}

TEST_F(RunTest, EverythingCurrentPassesOverEveryRecord) {
  Make({F("a.txt", "a"), F("b.dll", "b")});
  WriteFileBytes(JoinPath(target_, "a.txt"), "a");
  WriteFileBytes(JoinPath(target_, "b.dll"), "b");
  WriteLedger({"", std::string("[a.txt],") + kNewDate, std::string("[b.dll],") + kNewDate});

  EXPECT_EQ(Run().result, RunResult::kFinished);

  EXPECT_EQ(view_.files_text,
            "0 archivo(s) actualizado(s)..\r\nLos archivos ya están actualizados.");
  EXPECT_EQ(view_.progreso_value, view_.progreso_max);
  EXPECT_EQ(view_.descripcion, "Analizando:\r" + fixture_.base_path);
  EXPECT_EQ(dialogs_.pumps(), 2);  // at the start and before the first record only
  EXPECT_EQ(view_.label2, "La actualización de Sistema finalizó satisfactoriamente");
}

// The header names b.txt where the package holds the record of c.txt: that record matches no
// entry and takes the decision made for the record before it, a.txt, whichever it was.
TEST_F(RunTest, RecordWithoutAnEntryTakesThePreviousDecision) {
  for (const bool a_current : {false, true}) {
    SCOPED_TRACE(a_current ? "a.txt current: both passed over" : "a.txt old: both installed");
    std::filesystem::remove_all(target_);
    std::filesystem::create_directories(target_);
    Make({F("a.txt", "nuevo a"), F("c.txt", "nuevo c")});
    state_.FileTable[2].Name = "b.txt";
    WriteFileBytes(JoinPath(target_, "a.txt"), a_current ? "nuevo a" : "viejo a");
    WriteFileBytes(JoinPath(target_, "b.txt"), "viejo b");
    const std::string a_line = std::string("[a.txt],") + (a_current ? kNewDate : "01/02/2023 10:00");
    WriteLedger({"sello", a_line, "[b.txt],01/02/2023 10:00"});
    view_ = RecordingProgressView();

    ASSERT_EQ(Run().result, RunResult::kFinished);

    EXPECT_EQ(ReadFileBytes(JoinPath(target_, "a.txt")), "nuevo a");
    EXPECT_EQ(PathExists(JoinPath(target_, "c.txt")), !a_current);
    if (!a_current) {
      EXPECT_EQ(ReadFileBytes(JoinPath(target_, "c.txt")), "nuevo c");
    }
    EXPECT_EQ(view_.files_text, a_current ? "0 archivo(s) actualizado(s)..\r\nLos archivos ya "
                                            "están actualizados."
                                          : " a.txt\r\n c.txt\r\n2 archivo(s) actualizado(s)..\r\n");
    // The entry without a record keeps its old ledger date.
    EXPECT_EQ(ReadFileBytes(JoinPath(target_, "b.txt")), "viejo b");
    EXPECT_EQ(Ledger(), std::string("sello\r\n[a.txt],") + kNewDate +
                            "\r\n[b.txt],01/02/2023 10:00\r\n");
  }
}

TEST_F(RunTest, FullUpdateInstallsEvenCurrentFiles) {
  Make({F("a.txt", "a nuevo"), F("b.dll", "b nuevo")});
  WriteFileBytes(JoinPath(target_, "a.txt"), "a viejo");
  WriteLedger({"", std::string("[a.txt],") + kNewDate});
  view_.check1 = CheckState::kGrayed;

  EXPECT_EQ(Run().result, RunResult::kFinished);

  EXPECT_EQ(ReadFileBytes(JoinPath(target_, "a.txt")), "a nuevo");
  EXPECT_EQ(ReadFileBytes(JoinPath(target_, "b.dll")), "b nuevo");
  EXPECT_EQ(view_.files_text, " a.txt\r\n b.dll\r\n2 archivo(s) actualizado(s)..\r\n");
}

TEST_F(RunTest, SecondCallWhileARunIsUnderWayDoesNothing) {
  Make({F("a.txt", "a")});
  std::optional<RunResult> inner;
  dialogs_.AtPump(1, [&] {
    RecordingProgressView other_view;
    RunServices services{fs_, dialogs_, other_view, media_};
    inner = Procesa(state_, services);
    EXPECT_TRUE(other_view.changes.empty());
  });
  EXPECT_EQ(Run().result, RunResult::kFinished);
  EXPECT_EQ(inner, RunResult::kAlreadyRunning);
  EXPECT_EQ(ReadFileBytes(JoinPath(target_, "a.txt")), "a");
  // And once the run is over, a new one may start.
  EXPECT_EQ(Run().result, RunResult::kFinished);
}

TEST_F(RunTest, DamagedGzipLeavesTheFileAndItsLedgerLineAsTheyWere) {
  FixtureFile bad = F("b.dll", "");
  bad.raw_data = "esto no es gzip";
  Make({F("a.txt", "a nuevo"), bad});
  WriteFileBytes(JoinPath(target_, "b.dll"), "b viejo");
  WriteLedger({"", "[b.dll],01/01/2020 10:00"});

  EXPECT_EQ(Run().result, RunResult::kFinishedWithErrors);

  ASSERT_EQ(dialogs_.boxes().size(), 1u);
  const auto& box = dialogs_.boxes()[0];
  // The routine's reason without its first 22 characters.
  EXPECT_EQ(box.text,
            "Error al tratar de descomprimir el archivo: el archivo no tiene formato gzip\rFavor "
            "de cerrar las todas las aplicaciones de Sistema antes de correr la actualización");
  EXPECT_EQ(box.title, "Instalación de Sistema");
  EXPECT_EQ(box.icon, Icon::kError);
  EXPECT_EQ(ReadFileBytes(JoinPath(target_, "b.dll")), "b viejo");
  EXPECT_EQ(view_.files_text, " a.txt\r\n1 archivo(s) actualizado(s)..\r\n");
  EXPECT_EQ(view_.label2, "La actualización de Sistema finalizó con errores por favor verifique");
  EXPECT_EQ(Ledger(), std::string("\r\n[a.txt],") + kNewDate + "\r\n[b.dll],01/01/2020 10:00\r\n");
  EXPECT_EQ(Contents(target_).size(), 3u);  // a.txt, b.dll and the ledger
}

TEST_F(RunTest, DecompressionMessageKeepsTheReasonsFirst256Characters) {
  // A reason that names a long path: the decompressed copy could not be closed. The reason's
  // 256th character falls among two-byte characters of the file name (the cut counts characters,
  // not bytes), 35 of them in; the path stays within what every system takes.
  auto enes = [](size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += "ñ";
    return text;
  };
  const std::string before = "no se puede cerrar ";
  const size_t ascii = 256 - 22 - 35;  // the reason's characters before the first "ñ"
  ASSERT_LT(before.size() + target_.size() + 12, ascii);
  const std::string long_dir =
      JoinPath(target_, std::string(ascii - before.size() - target_.size() - 12, 'd'));
  std::filesystem::create_directories(long_dir);
  const std::string name = std::string(10, 'n') + enes(60) + ".txt";
  Make({F(name, "contenido")});
  state_.TargetDir = long_dir;
  fs_.AddRule({FsOp::kClose, 1, ErrorKind::kOther, FaultFileSystem::Repeat::kOnce});
  // The failed close is offered again first; Cancel makes the file fail with the reason.
  dialogs_.SetDefaultAnswer([](const ScriptedDialogs::Box& box) {
    return box.buttons == Buttons::kRetryCancel ? Answer::kCancel : Answer::kOk;
  });

  EXPECT_EQ(Run().result, RunResult::kFinishedWithErrors);

  const std::string copy = JoinPath(long_dir, name + ".BAK");
  const auto& log = fs_.Log();
  ASSERT_NE(std::find(log.begin(), log.end(), "close " + copy), log.end());
  ASSERT_EQ(fs_.FailuresInjected(), 1);
  // The reason names the file first, then where its copy lies; the cut, 234 characters in,
  // falls in the path and keeps the whole name, whose 60 two-byte characters a cut that counted
  // bytes would have lost.
  const std::string full = before + name + " en " + copy;
  size_t cut = 0;
  for (size_t characters = 0; characters < 234; ++characters) {
    cut += (static_cast<unsigned char>(full[cut]) & 0xE0) == 0xC0 ? 2 : 1;
  }
  const std::string kept = full.substr(0, cut);
  ASSERT_LT(before.size() + name.size(), kept.size());
  const std::vector<std::string> texts = BoxTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], "Error al tratar de descomprimir el archivo: " + kept +
                          "\rFavor de cerrar las todas las aplicaciones de Sistema antes de "
                          "correr la actualización");
  EXPECT_FALSE(PathExists(copy));
}

TEST_F(RunTest, FailedFileKeepsItsOldDateAlsoWhenAnEmptyNamedEntryDecided) {
  // The empty-named line is carried over to the end of the table and so decides about every
  // record; the failed file's own entry must still lose the package's date.
  FixtureFile bad = F("b.dll", "");
  bad.raw_data = "esto no es gzip";
  Make({F("a.txt", "a nuevo"), bad});
  WriteLedger({"", "[],01/01/2020 10:00"});

  EXPECT_EQ(Run().result, RunResult::kFinishedWithErrors);

  EXPECT_FALSE(PathExists(JoinPath(target_, "b.dll")));
  EXPECT_EQ(Ledger(), std::string("\r\n[a.txt],") + kNewDate + "\r\n[],01/01/2020 10:00\r\n");
}

struct ReplaceCase {
  const char* name;
  ErrorKind kind;
  std::vector<std::string> boxes;  // texts of the boxes shown
};

class ReplaceFailureTest : public RunTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceFailureTest, FileThatCannotBeReplacedCountsAsFailed) {
  Make({F("a.txt", "a nuevo")});
  WriteFileBytes(JoinPath(target_, "a.txt"), "a viejo");
  fs_.AddRule({FsOp::kRename, 1, GetParam().kind, FaultFileSystem::Repeat::kOnce});
  dialogs_.Answer(Answer::kCancel);

  EXPECT_EQ(Run().result, RunResult::kFinishedWithErrors);

  std::vector<std::string> expected_boxes = GetParam().boxes;
  EXPECT_EQ(BoxTexts(), expected_boxes);
  EXPECT_EQ(ReadFileBytes(JoinPath(target_, "a.txt")), "a viejo");
  EXPECT_EQ(view_.files_text, "ERROR: a.txt\r\n0 archivo(s) actualizado(s)..\r\n");
  EXPECT_EQ(Ledger(), "\r\n");  // no line: the file was not updated
  EXPECT_EQ(Contents(target_).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Renames, ReplaceFailureTest,
    ::testing::Values(
        ReplaceCase{"InUse",
                    ErrorKind::kAccess,
                    {"Error al tratar de actualizar: a.txt esta siendo usado por otra persona o "
                     "programa\rFavor de cerrar las todas las aplicaciones de Sistema antes de "
                     "ejecutar la actualización"}},
        ReplaceCase{"OtherErrorCancelled", ErrorKind::kOther, {ErrorFromErrno(EIO).description}}),
    [](const auto& p) { return std::string(p.param.name); });

// Symbolic links need a privilege on Windows (or its developer mode); where the system makes
// none there is no link to guard against, and the test is skipped.
#ifdef _WIN32
#define ASSERT_LINK_MADE(error) \
  if (error) GTEST_SKIP() << "no symbolic links on this system: " << (error).message()
#else
#define ASSERT_LINK_MADE(error) ASSERT_FALSE(error) << (error).message()
#endif

TEST_F(RunTest, StaleTemporaryCopiesAreReplaced) {
  Make({F("a.txt", "a nuevo")});
  WriteFileBytes(dir_ / "fuera", "intacto");
  WriteFileBytes(JoinPath(target_, "a.txt.BAK.gz"), "restos de una ejecución anterior");
  const std::error_code link = MakeSymbolicLink(dir_ / "fuera", JoinPath(target_, "a.txt.BAK"));
  ASSERT_LINK_MADE(link);

  EXPECT_EQ(Run().result, RunResult::kFinished);

  EXPECT_EQ(ReadFileBytes(JoinPath(target_, "a.txt")), "a nuevo");
  EXPECT_EQ(ReadFileBytes(dir_ / "fuera"), "intacto");
  EXPECT_FALSE(PathExists(JoinPath(target_, "a.txt.BAK")));
  EXPECT_FALSE(PathExists(JoinPath(target_, "a.txt.BAK.gz")));
}

// The directory is listed once: a name that was not in it, and that the run has not installed
// since, is not looked at on the disk. Without a listing, every name is.
TEST_F(RunTest, NamesMissingFromTheListingAreNotLookedAt) {
  for (const bool listing_fails : {false, true}) {
    SCOPED_TRACE(listing_fails ? "listing fails" : "listing made");
    std::filesystem::remove_all(target_);
    std::filesystem::create_directories(target_);
    // a.txt is new; b.txt has a stale compressed copy; c.txt is installed; d.txt comes twice, so
    // that its second record finds what the first installed.
    Make({F("a.txt", "a"), F("b.txt", "b"), F("c.txt", "c nuevo"), F("d.txt", "d uno"),
          F("d.txt", "d dos")});
    WriteFileBytes(JoinPath(target_, "b.txt.BAK.gz"), "restos");
    WriteFileBytes(JoinPath(target_, "c.txt"), "c viejo");
    fs_.ClearRules();
    if (listing_fails) fs_.AddRule({FsOp::kList, fs_.Count(FsOp::kList) + 1, ErrorKind::kOther});
    const size_t from = fs_.Log().size();

    ASSERT_EQ(Run().result, RunResult::kFinished);

    const std::vector<std::string>& log = fs_.Log();
    auto count = [&](const std::string& entry) {
      return std::count(log.begin() + static_cast<std::ptrdiff_t>(from), log.end(), entry);
    };
    EXPECT_EQ(count("list " + target_), 1);
    EXPECT_EQ(count("probe " + JoinPath(target_, "a.txt")), listing_fails ? 1 : 0);
    EXPECT_EQ(count("remove " + JoinPath(target_, "a.txt.BAK.gz")), listing_fails ? 1 : 0);
    EXPECT_EQ(count("remove " + JoinPath(target_, "b.txt.BAK.gz")), 1);
    EXPECT_EQ(count("probe " + JoinPath(target_, "c.txt")), 1);
    EXPECT_EQ(count("probe " + JoinPath(target_, "d.txt")), listing_fails ? 2 : 1);
    // The installed file keeps what the installed one was allowed to be: it was seen.
    EXPECT_EQ(count("copy-permissions " + JoinPath(target_, "c.txt") + " -> " +
                    JoinPath(target_, "c.txt.BAK")),
              1);
    EXPECT_FALSE(PathExists(JoinPath(target_, "b.txt.BAK.gz")));
    EXPECT_EQ(ReadFileBytes(JoinPath(target_, "c.txt")), "c nuevo");
    EXPECT_EQ(ReadFileBytes(JoinPath(target_, "d.txt")), "d dos");
    EXPECT_TRUE(view_.files_text.starts_with(" a.txt\r\n b.txt\r\n c.txt\r\n d.txt\r\n d.txt\r\n5 "))
        << view_.files_text;
    view_ = RecordingProgressView();
  }
}

TEST_F(RunTest, LinkAtTheInstalledNameIsReplacedNotWrittenThrough) {
  Make({F("a.txt", "a nuevo")});
  WriteFileBytes(dir_ / "fuera", "intacto");
  const std::error_code link = MakeSymbolicLink(dir_ / "fuera", JoinPath(target_, "a.txt"));
  ASSERT_LINK_MADE(link);

  EXPECT_EQ(Run().result, RunResult::kFinished);

  EXPECT_EQ(ReadFileBytes(dir_ / "fuera"), "intacto");
  EXPECT_FALSE(IsSymbolicLink(JoinPath(target_, "a.txt")));
  EXPECT_EQ(ReadFileBytes(JoinPath(target_, "a.txt")), "a nuevo");
}

TEST_F(RunTest, StaleCompressedCopyThatCannotBeRemovedEndsTheProgram) {
  Make({F("a.txt", "a nuevo")});
  std::filesystem::create_directories(JoinPath(target_, "a.txt.BAK.gz"));
  WriteFileBytes(JoinPath(target_, "a.txt"), "a viejo");

  RunOutcome outcome = Run();

  EXPECT_EQ(outcome.ended, ExitStatus::kFailure);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error al tratar de eliminar: " +
                                                 JoinPath(target_, "a.txt.BAK.gz") +
                                                 "\rFavor de cerrar todas las aplicaciones "
                                                 "antes de correr la actualización"});
  EXPECT_EQ(ReadFileBytes(JoinPath(target_, "a.txt")), "a viejo");
}

// A new copy's name that cannot be cleared (a directory stands there) fails that file on its own;
// the run goes on with the next record. (A name whose copy's name the file system cannot hold is
// refused with the package, by the rule for names.)
TEST_F(RunTest, CopyNameThatCannotBeUsedFailsOnlyThatFile) {
  std::vector<FixtureFile> files = {F("a.txt", "a nuevo"), F("b.txt", "b nuevo")};
  std::vector<std::string> unusable = {"a.txt.BAK"};
  Make(files);
  std::filesystem::create_directories(JoinPath(target_, "a.txt.BAK"));
  WriteFileBytes(JoinPath(target_, "a.txt"), "a viejo");
  WriteLedger({"sello", "[a.txt],01/01/2020 00:00"});

  RunOutcome outcome = Run();

  EXPECT_EQ(outcome.result, RunResult::kFinishedWithErrors);
  const std::vector<std::string> boxes = BoxTexts();
  ASSERT_EQ(boxes.size(), unusable.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_TRUE(boxes[i].starts_with(
        "Error al tratar de descomprimir el archivo: no se puede crear a.txt en " +
        JoinPath(target_, unusable[i]) + ": "))
        << boxes[i];
  }
  EXPECT_EQ(ReadFileBytes(JoinPath(target_, "a.txt")), "a viejo");
  EXPECT_EQ(ReadFileBytes(JoinPath(target_, "b.txt")), "b nuevo");
  EXPECT_EQ(view_.files_text, " b.txt\r\n1 archivo(s) actualizado(s)..\r\n");
  EXPECT_EQ(view_.label2, "La actualización de Sistema finalizó con errores por favor verifique");
  EXPECT_TRUE(Ledger().find("[a.txt],01/01/2020 00:00") != std::string::npos) << Ledger();
}

TEST_F(RunTest, HostileRecordNamesAreDamageAndWriteNothing) {
  for (const std::string& name :
       {std::string("../fuera.BAK.gz"), std::string("sub/a.BAK.gz"), std::string("\\sub\\a.BAK.gz"),
        std::string("C:a.txt.BAK.gz"), std::string("a\0b.txt.BAK.gz", 14), std::string(".BAK.gz"),
        std::string("..BAK.gz"), std::string("...BAK.gz"), std::string("corto")}) {
    SCOPED_TRACE(name);
    FixtureFile file = F("a.txt", "contenido");
    file.record_name = name;
    Make({file});
    std::filesystem::create_directories(JoinPath(target_, "sub"));
    dialogs_ = ScriptedDialogs();
    view_.check1 = CheckState::kChecked;
    const auto inside = Contents(target_);
    const auto outside = Contents(dir_.path());

    RunOutcome outcome = Run();

    EXPECT_EQ(outcome.ended, ExitStatus::kBadPackage);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Archivo: " + fixture_.program_path +
                                                   " Corrompido\rFavor de conseguir la "
                                                   "actualización de nuevo"});
    EXPECT_EQ(Contents(target_), inside);
    EXPECT_EQ(Contents(JoinPath(target_, "sub")), (std::map<std::string, std::string>{}));
    EXPECT_EQ(Contents(dir_.path()), outside);
  }
}

TEST_F(RunTest, FewerRecordsThanAnnouncedIsDamage) {
  FixtureOptions options;
  options.records_written = 2;
  Make({F("a.txt", "a"), F("b.txt", "b"), F("c.txt", "c")}, options);

  RunOutcome outcome = Run();

  EXPECT_EQ(outcome.ended, ExitStatus::kBadPackage);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Archivo: " + fixture_.program_path +
                                                 " Corrompido\rFavor de conseguir la "
                                                 "actualización de nuevo"});
  // The records read before the damage are in place before its box, as one at a time they would
  // have been; nothing else stays.
  EXPECT_EQ(Contents(target_), (std::map<std::string, std::string>{{"a.txt", "a"}, {"b.txt", "b"}}));
}

TEST_F(RunTest, AccessErrorBeforeAnyRecordAbandonsWithAnEmptyName) {
  Make({F("a.txt", "a")});
  fs_.AddRule({FsOp::kOpenRead, 1, ErrorKind::kAccess, FaultFileSystem::Repeat::kAlways});
  view_.label2 = "antes";
  dialogs_.Answer(Answer::kCancel);

  EXPECT_EQ(Run().result, RunResult::kAbandoned);

  EXPECT_EQ(BoxTexts(),
            std::vector<std::string>{
                "No se puede actualizar : Error al tratar de accesar a ruta o archivo"});
  EXPECT_EQ(view_.label2, "antes");
  EXPECT_EQ(view_.files_text, "");
}

// Matching through the index must pick the entry that a scan of the whole table picks.
int ScanLastMatch(const FileTable& table, const std::string& target_name) {
  int match = 0;
  for (int i = 1; i <= table.LastIndex(); ++i) {
    if (table[i].Name.empty() || UpperCase(table[i].Name) == UpperCase(target_name)) match = i;
  }
  return match;
}

TEST(EntryIndexTest, AgreesWithAScanOfTheTable) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
  };
  const std::vector<std::string> targets = {"a.txt",     "A.TXT", "b.dll", "Ñandú.ini",
                                            "ÑANDÚ.INI", "nada",  "",      " a.txt"};
  for (const Case& c : std::vector<Case>{{"Distinct", {"a.txt", "b.dll", "Ñandú.ini"}},
                                         {"CaseVariantsLaterWins", {"A.txt", "b.dll", "a.TXT"}},
                                         {"EmptyLast", {"a.txt", "b.dll", ""}},
                                         {"EmptyFirst", {"", "a.txt", "b.dll"}},
                                         {"EmptyInTheMiddle", {"a.txt", "", "b.dll", "A.TXT"}},
                                         {"OnlyEmpty", {"", ""}},
                                         {"Empty table", {}},
                                         {"Accented", {"ñandú.ini", "b.dll", "ÑANDÚ.INI", "x"}}}) {
    SCOPED_TRACE(c.name);
    FileTable table;
    for (const std::string& n : c.names) {
      FileEntry entry;
      entry.Name = n;
      table.Append(entry);
    }
    EntryIndex index(table);
    for (const std::string& target : targets) {
      EXPECT_EQ(index.LastMatch(target), ScanLastMatch(table, target)) << target;
    }
  }
}

}  // namespace
}  // namespace actualiza

namespace actualiza {
namespace {

// A target directory whose name is not UTF-8 is updated like any other: paths reach the file
// system byte for byte.
TEST_F(RunTest, DirectoryThatIsNotUtf8IsUpdated) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names are UTF-16: a path of the program is always valid UTF-8 there";
#endif
  target_ = dir_ / "A\xF1o \xE9xito";
  std::filesystem::create_directories(target_);
  Make({F("a.txt", "nuevo a")});
  WriteFileBytes(JoinPath(target_, "a.txt"), "viejo a");
  EXPECT_EQ(Run().result, RunResult::kFinished);
  EXPECT_TRUE(dialogs_.boxes().empty());
  EXPECT_EQ(ReadFileBytes(JoinPath(target_, "a.txt")), "nuevo a");
  EXPECT_TRUE(Ledger().ends_with(std::string("[a.txt],") + kNewDate + "\r\n"));
}

}  // namespace
}  // namespace actualiza
