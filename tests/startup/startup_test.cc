#include "startup/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/cp1252.h"
#include "startup/startup_fixture.h"

namespace actualiza {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;

// 26 October 2024, 11:59.
DateTime October26() { return *MakeDateTime(2024, 10, 26, 11, 59); }

// ---------------------------------------------------------------------------------------------
// A sound package

TEST_F(StartupTest, WellFormedPackageFillsTheStateAndShowsTheWindowsInOrder) {
  PackageSpec spec;
  spec.header_text = "Nómina 2025, Nomina  |" + NativePath("/opt/nomina/") +
                     "|3|1|nomina.exe,261020241159|Ayuda.chm,010120240000"
                     "|datos.mdb,0101202400001234";
  spec.header_text = Utf8ToCp1252(spec.header_text);
  windows_.location_status = ExitStatus::kFailedFiles;
  const std::string program = WriteProgram(spec);

  EXPECT_EQ(Run(program), ExitStatus::kFailedFiles);

  EXPECT_THAT(dialogs_.boxes(), ::testing::IsEmpty());
  EXPECT_THAT(windows_.calls,
              ElementsAre("SetTitleLabels:Actualización de Nómina 2025",
                          "SetCaption:Actualización de Nómina 2025", "ShowBackdrop",
                          "PaintBackdrop", "Doit:Nómina 2025", "ShowLocationWindow"));
  EXPECT_EQ(state_.SystemName, "Nómina 2025");
  EXPECT_EQ(state_.PreviousSettingsName, "Nomina");
  EXPECT_EQ(state_.TargetDir, NativePath("/opt/nomina"));
  EXPECT_EQ(state_.ProgramFile, "");
  EXPECT_EQ(state_.FileCount, 3);
  EXPECT_TRUE(state_.WriteStampLine);
  EXPECT_EQ(state_.PackageStamp, kStamp);
  EXPECT_EQ(state_.ExeBasePath, dir_ / "actualiza");
  EXPECT_EQ(state_.ProgramPath, program);
  EXPECT_EQ(state_.FirstRecordPos,
            static_cast<int32_t>(spec.image.size() + 12 + spec.header_text.size() + 1));
  ASSERT_EQ(state_.FileTable.LastIndex(), 3);
  EXPECT_EQ(state_.FileTable[1], (FileEntry{"nomina.exe", October26(), 0, false}));
  EXPECT_EQ(state_.FileTable[2], (FileEntry{"Ayuda.chm", 45292.0, 0, false}));
  EXPECT_EQ(state_.FileTable[3], (FileEntry{"datos.mdb", 45292.0, 0, false}));
}

TEST_F(StartupTest, FewerEntryFieldsThanTheCountLeaveEmptyEntries) {
  PackageSpec spec;
  spec.header_text = "Nomina|/opt/nomina|3|0|nomina.exe,261020241159";
  ASSERT_EQ(Run(spec), ExitStatus::kSuccess);
  EXPECT_EQ(state_.FileCount, 3);
  EXPECT_FALSE(state_.WriteStampLine);
  ASSERT_EQ(state_.FileTable.LastIndex(), 3);
  EXPECT_EQ(state_.FileTable[1].Name, "nomina.exe");
  EXPECT_EQ(state_.FileTable[2], FileEntry{});
  EXPECT_EQ(state_.FileTable[3], FileEntry{});
}

// Every byte of the header decodes, control characters and the code page's undefined bytes
// included, and positions are counted in characters: 32,766 accented letters (twice as many
// bytes in memory) before a separator still leave it at character 32,767.
TEST_F(StartupTest, HeaderBytesOutsidePlainTextAreTakenAsCharacters) {
  const std::string odd_bytes(
      "a\x81\x00\x9d\xff"
      "b",
      6);
  // A file name holds no control character below 32 (the rule for names refuses them).
  const std::string odd_name("a\x81\x8f\x9d\xff" "b");
  const std::string previous = odd_bytes + std::string(32766 - 7 - 6, '\xe9');
  const std::string directory(32766, '\xd1');
  PackageSpec spec;
  spec.header_text = "Nomina," + previous + "|" + directory + "|1|01|" + odd_name + ",261020241159";
  WriteSettings("Nomina", "Programa=nomina.exe\n");
  ASSERT_EQ(Run(spec), ExitStatus::kSuccess);
  EXPECT_EQ(state_.SystemName, "Nomina");
  EXPECT_EQ(state_.PreviousSettingsName, Cp1252ToUtf8(previous));
  EXPECT_EQ(state_.TargetDir, Cp1252ToUtf8(directory));
  EXPECT_EQ(state_.FileTable[1].Name, Cp1252ToUtf8(odd_name));
  EXPECT_TRUE(state_.WriteStampLine);
}

struct FieldCase {
  std::string name;
  std::string field0;
  std::string field3;
  std::string system_name;
  std::string previous_settings_name;
  bool write_stamp_line;
};

class HeaderFieldTest : public StartupTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(HeaderFieldTest, FieldsZeroAndThree) {
  const FieldCase& c = GetParam();
  PackageSpec spec;
  spec.header_text = c.field0 + "|/opt/x|1|" + c.field3 + "|a.exe,261020241159";
  // A program file is recorded so that the previous-version step stays out of the way.
  WriteSettings(c.system_name, "Programa=x.exe\n");
  ASSERT_EQ(Run(spec), ExitStatus::kSuccess);
  EXPECT_EQ(state_.SystemName, c.system_name);
  EXPECT_EQ(state_.PreviousSettingsName, c.previous_settings_name);
  EXPECT_EQ(state_.WriteStampLine, c.write_stamp_line);
}

INSTANTIATE_TEST_SUITE_P(
    Header, HeaderFieldTest,
    ::testing::Values(
        FieldCase{"no_comma", "Nomina", "1", "Nomina", "", true},
        FieldCase{"blanks_before_comma_kept", " Nomina ,  Vieja ", "01", " Nomina ", "Vieja", true},
        FieldCase{"comma_then_blanks", "Nomina,   ", "0", "Nomina", "", false},
        FieldCase{"second_comma_kept", "Nomina,Vieja,2", "2", "Nomina", "Vieja,2", false},
        FieldCase{"empty_stamp_field", "Nomina", "", "Nomina", "", false}),
    [](const ::testing::TestParamInfo<FieldCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------------------------
// The three package messages

struct PackageMessageCase {
  std::string name;
  std::function<std::string()> program_bytes;
  std::string text;
};

std::string WithSpec(const std::function<void(PackageSpec&)>& change) {
  PackageSpec spec;
  change(spec);
  return BuildProgramFile(spec);
}

class PackageMessageTest : public StartupTest,
                           public ::testing::WithParamInterface<PackageMessageCase> {};

TEST_P(PackageMessageTest, EndsWithTheMessageBeforeAnyWindowShows) {
  const PackageMessageCase& c = GetParam();
  const std::string program = dir_ / "Instala";
  WriteFileBytes(program, c.program_bytes());
  EXPECT_EQ(Run(program), ExitStatus::kBadPackage);
  const ScriptedDialogs::Box& box = OnlyBox();
  EXPECT_EQ(box.text, c.text);
  EXPECT_EQ(box.icon, Icon::kError);
  EXPECT_EQ(box.buttons, Buttons::kOk);
  EXPECT_EQ(box.title, std::nullopt);
  EXPECT_FALSE(windows_.Called("ShowBackdrop"));
  EXPECT_FALSE(windows_.Called("SetCaption"));
}

INSTANTIATE_TEST_SUITE_P(
    Package, PackageMessageTest,
    ::testing::Values(
        PackageMessageCase{
            "bare_program", [] { return std::string(4096, '\x90'); },
            "Archivo: Instala Incompleto\rFavor de conseguir la actualización de nuevo"},
        PackageMessageCase{
            "download_cut_short",
            [] {
              std::string bytes = BuildProgramFile(PackageSpec{});
              return bytes.substr(0, bytes.size() - 1);
            },
            "Archivo: Instala Incompleto\rFavor de conseguir la actualización de nuevo"},
        PackageMessageCase{
            "signature_in_other_letter_case",
            [] {
              return WithSpec([](PackageSpec& s) { s.signature = "tarnivel compresor by QZM"; });
            },
            "Archivo: Instala Incompleto\rFavor de conseguir la actualización de nuevo"},
        PackageMessageCase{
            "signature_before_header",  // a broken header is never read behind a bad signature
            [] {
              return WithSpec([](PackageSpec& s) {
                s.signature = "Tarnivel compresor by QZm";
                s.header_position = -5;
              });
            },
            "Archivo: Instala Incompleto\rFavor de conseguir la actualización de nuevo"},
        PackageMessageCase{
            "stamps_differ",
            [] { return WithSpec([](PackageSpec& s) { s.header_stamp = kStamp + 1.0 / 1440; }); },
            "Archivo: Instala Corrompido\rFavor de conseguir la actualización de nuevo"},
        PackageMessageCase{
            "no_files",
            [] { return WithSpec([](PackageSpec& s) { s.header_text = "Nomina|/opt/n|0|1"; }); },
            "No hay archivos para actualizar\rFavor de conseguir la actualización de nuevo"},
        PackageMessageCase{
            "count_rounds_to_zero",
            [] { return WithSpec([](PackageSpec& s) { s.header_text = "Nomina|/opt/n|-0.4|1"; }); },
            "No hay archivos para actualizar\rFavor de conseguir la actualización de nuevo"}),
    [](const ::testing::TestParamInfo<PackageMessageCase>& p) { return p.param.name; });

// A copy of the program under another name speaks of itself by that name and looks for its
// volumes under it.
TEST_F(StartupTest, CopyUnderAnotherNameNamesItself) {
  PackageSpec spec;
  spec.signature = std::string(25, ' ');
  const std::string program = WriteProgram(spec, "Copia de actualiza.EXE");
  EXPECT_EQ(Run(program), ExitStatus::kBadPackage);
  EXPECT_EQ(OnlyBox().text,
            "Archivo: Copia de actualiza Incompleto\rFavor de conseguir la actualización de nuevo");
  EXPECT_EQ(state_.ExeBasePath, dir_ / "Copia de actualiza");
  EXPECT_EQ(state_.ProgramPath, program);
}

// ---------------------------------------------------------------------------------------------
// Failures of numbered steps

struct StepCase {
  std::string name;
  std::function<void(PackageSpec&)> change;
  int step;
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

class MalformedPackageTest : public StartupTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(MalformedPackageTest, ReportsTheFailingStep) {
  const StepCase& c = GetParam();
  PackageSpec spec;
  c.change(spec);
  EXPECT_EQ(Run(spec), ExitStatus::kFailure);
  const ScriptedDialogs::Box& box = OnlyBox();
  const std::string suffix = "linea " + std::to_string(c.step);
  EXPECT_THAT(box.text, EndsWith(suffix));
  // The description stands directly before "linea".
  ASSERT_GT(box.text.size(), suffix.size());
  EXPECT_NE(box.text[box.text.size() - suffix.size() - 1], ' ');
  EXPECT_EQ(box.icon, Icon::kError);
  EXPECT_EQ(box.buttons, Buttons::kOk);
  EXPECT_EQ(box.title, std::nullopt);
  EXPECT_FALSE(windows_.Called("ShowBackdrop"));
}

INSTANTIATE_TEST_SUITE_P(
    Header, MalformedPackageTest,
    ::testing::Values(
        StepCase{"header_position_zero", [](PackageSpec& s) { s.header_position = 0; }, 210},
        StepCase{"header_position_negative", [](PackageSpec& s) { s.header_position = INT32_MIN; },
                 210},
        StepCase{"header_position_beyond_file",
                 [](PackageSpec& s) { s.header_position = INT32_MAX; }, 210},
        StepCase{"text_length_in_trailer",  // the stamp fits before the trailer, the length not
                 [](PackageSpec& s) {
                   s.records = "";
                   s.header_position =
                       static_cast<int32_t>(s.image.size() + 12 + s.header_text.size() + 1 + 27);
                 },
                 220},
        StepCase{"text_length_negative", [](PackageSpec& s) { s.text_length = -1; }, 230},
        StepCase{"text_length_huge", [](PackageSpec& s) { s.text_length = INT32_MAX; }, 240},
        StepCase{"fewer_than_three_fields", [](PackageSpec& s) { s.header_text = "Nomina|/opt/n"; },
                 280},
        StepCase{"count_negative", [](PackageSpec& s) { s.header_text = "Nomina|/opt/n|-2|0"; },
                 280},
        StepCase{
            "count_beyond_32_bits",
            [](PackageSpec& s) { s.header_text = "Nomina|/opt/n|3000000000|0|a,010120240000"; },
            280},
        StepCase{"exactly_three_fields", [](PackageSpec& s) { s.header_text = "Nomina|/opt/n|1"; },
                 290},
        StepCase{"entry_without_comma",
                 [](PackageSpec& s) { s.header_text = "Nomina|/opt/n|1|0|nomina.exe"; }, 310},
        StepCase{"entry_date_beyond_9999",
                 [](PackageSpec& s) { s.header_text = "Nomina|/opt/n|1|0|a.exe,321299992359"; },
                 330},
        StepCase{"more_entries_than_count",
                 [](PackageSpec& s) {
                   s.header_text = "Nomina|/opt/n|1|0|a.exe,010120240000|b.exe,010120240000";
                 },
                 350},
        StepCase{"zero_count_with_entries",
                 [](PackageSpec& s) { s.header_text = "Nomina|/opt/n|0|0|a.exe,010120240000"; },
                 350},
        StepCase{"first_separator_beyond_32767",
                 [](PackageSpec& s) {
                   s.header_text = Repeat('\xe1', 32767) + "|/opt/n|1|0|a.exe,010120240000";
                 },
                 420},
        StepCase{"second_separator_beyond_32767",
                 [](PackageSpec& s) {
                   s.header_text = "Nomina|" + Repeat('d', 32767) + "|1|0|a.exe,010120240000";
                 },
                 520},
        StepCase{"count_above_32767",
                 [](PackageSpec& s) { s.header_text = "Nomina|/opt/n|40000|0|a.exe,010120240000"; },
                 620},
        // The table is never made larger than a usable count, whatever the header claims.
        StepCase{
            "count_at_32_bit_limit",
            [](PackageSpec& s) { s.header_text = "Nomina|/opt/n|2147483647|0|a.exe,010120240000"; },
            620},
        // Entries are checked before the count: a count that start-up refuses later still
        // reports the first fault of the text.
        StepCase{"count_above_32767_with_bad_entry",
                 [](PackageSpec& s) { s.header_text = "Nomina|/opt/n|2147483647|0|a.exe"; }, 310},
        // The header is taken apart before the stamps are compared.
        StepCase{"bad_entry_and_stamps_differ",
                 [](PackageSpec& s) {
                   s.header_text = "Nomina|/opt/n|1|0|a.exe";
                   s.header_stamp = 1.0;
                 },
                 310}),
    [](const ::testing::TestParamInfo<StepCase>& p) { return p.param.name; });

TEST_F(StartupTest, FileShorterThanTheTrailerFailsAt120) {
  const std::string program = dir_ / "corto";
  WriteFileBytes(program, std::string(36, 'x'));
  EXPECT_EQ(Run(program), ExitStatus::kFailure);
  EXPECT_THAT(OnlyBox().text, EndsWith("linea 120"));
}

TEST_F(StartupTest, MissingProgramFileFailsAt90WithTheSystemDescription) {
  EXPECT_EQ(Run(dir_ / "no-existe"), ExitStatus::kFailure);
  EXPECT_EQ(OnlyBox().text, ErrorFromErrno(ENOENT).description + "linea 90");
  EXPECT_EQ(state_.ExeBasePath, dir_ / "no-existe");
}

// Failures of the program file itself, each reported with the step that used the file.
struct FileFaultCase {
  std::string name;
  FsOp op;
  int call;  // the call of that operation that fails, counted from 1
  int step;
};

class ProgramFileFaultTest : public StartupTest,
                             public ::testing::WithParamInterface<FileFaultCase> {};

TEST_P(ProgramFileFaultTest, ReportsTheStepThatUsedTheFile) {
  const FileFaultCase& c = GetParam();
  const std::string program = WriteProgram(PackageSpec());
  fs_.AddRule({c.op, c.call, ErrorKind::kOther, FaultFileSystem::Repeat::kOnce});
  EXPECT_EQ(Run(program), ExitStatus::kFailure);
  EXPECT_EQ(OnlyBox().text, ErrorFromErrno(EIO).description + "linea " + std::to_string(c.step));
  EXPECT_EQ(fs_.FailuresInjected(), 1);
  EXPECT_FALSE(windows_.Called("ShowBackdrop"));
}

INSTANTIATE_TEST_SUITE_P(Steps, ProgramFileFaultTest,
                         // The first read looks for a signature behind the package, as part of
                         // finding where the package ends; the second reads the trailer, the third
                         // the header block's stamp and text length together, the fourth its text.
                         ::testing::Values(FileFaultCase{"open", FsOp::kOpenRead, 1, 90},
                                           FileFaultCase{"length", FsOp::kLength, 1, 100},
                                           FileFaultCase{"signature_read", FsOp::kRead, 1, 100},
                                           FileFaultCase{"trailer_read", FsOp::kRead, 2, 120},
                                           FileFaultCase{"header_block_read", FsOp::kRead, 3, 210},
                                           FileFaultCase{"header_text_read", FsOp::kRead, 4, 240},
                                           FileFaultCase{"close", FsOp::kClose, 1, 270}),
                         [](const ::testing::TestParamInfo<FileFaultCase>& p) {
                           return p.param.name;
                         });

// Failures of the windows and of the settings store, raised inside a step.
struct ServiceCase {
  std::string name;
  std::string failing_window_call;  // empty: none
  std::string failing_setting;      // empty: none
  std::string header_text;
  int step;
};

class ServiceFailureTest : public StartupTest, public ::testing::WithParamInterface<ServiceCase> {};

TEST_P(ServiceFailureTest, ReportsTheStepThatCalledTheService) {
  const ServiceCase& c = GetParam();
  const Error failure{ErrorKind::kOther, "Error de entrada/salida", 5};
  if (!c.failing_window_call.empty()) windows_.failures[c.failing_window_call] = failure;
  FailingSettings settings(settings_, "Nomina", c.failing_setting);
  PackageSpec spec;
  spec.header_text = c.header_text;
  EXPECT_EQ(Run(WriteProgram(spec), &settings), ExitStatus::kFailure);
  EXPECT_EQ(OnlyBox().text, "Error de entrada/salidalinea " + std::to_string(c.step));
}

constexpr char kSoundHeader[] = "Nomina|/opt/n|1|0|a.exe,010120240000";

INSTANTIATE_TEST_SUITE_P(
    Services, ServiceFailureTest,
    ::testing::Values(ServiceCase{"title_labels", "SetTitleLabels", "", kSoundHeader, 490},
                      ServiceCase{"directory_setting", "", "Directorio", kSoundHeader, 540},
                      // Settings are read before the file count is tested.
                      ServiceCase{"directory_setting_before_count", "", "Directorio",
                                  "Nomina|/opt/n|0|0", 540},
                      ServiceCase{"program_setting", "", "Programa", kSoundHeader, 610},
                      ServiceCase{"caption", "SetCaption", "", kSoundHeader, 670},
                      ServiceCase{"show_backdrop", "ShowBackdrop", "", kSoundHeader, 680},
                      ServiceCase{"paint_backdrop", "PaintBackdrop", "", kSoundHeader, 690},
                      ServiceCase{"location_window", "ShowLocationWindow", "", kSoundHeader, 740}),
    [](const ::testing::TestParamInfo<ServiceCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------------------------
// The system's own settings

struct SettingsCase {
  std::string name;
  std::optional<std::string> settings;  // lines below [Generales]; nullopt: no settings file
  std::string header_directory;
  std::string target_dir;
  std::string program_file;
};

class SystemSettingsTest : public StartupTest,
                           public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SystemSettingsTest, TargetAndProgram) {
  const SettingsCase& c = GetParam();
  if (c.settings) WriteSettings("Nomina", *c.settings);
  PackageSpec spec;
  spec.header_text = "Nomina|" + c.header_directory + "|1|0|a.exe,010120240000";
  ASSERT_EQ(Run(spec), ExitStatus::kSuccess);
  EXPECT_EQ(state_.TargetDir, c.target_dir);
  EXPECT_EQ(state_.ProgramFile, c.program_file);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SystemSettingsTest,
    ::testing::Values(
        SettingsCase{"no_settings", std::nullopt, NativePath("/opt/nomina/"),
                     NativePath("/opt/nomina"), ""},
        SettingsCase{"directory_blank", "Directorio=   \n", NativePath("/opt/nomina"),
                     NativePath("/opt/nomina"), ""},
        SettingsCase{"directory_padded", "Directorio=  " + NativePath("/srv/nomina") + "  \n",
                     NativePath("/opt/nomina"), NativePath("/srv/nomina"), ""},
        SettingsCase{"one_trailing_separator", "Directorio=" + NativePath("/srv/nomina/") + "\n",
                     NativePath("/opt/nomina"), NativePath("/srv/nomina"), ""},
        SettingsCase{"two_trailing_separators", "Directorio=" + NativePath("/srv/nomina//") + "\n",
                     NativePath("/opt/nomina"), NativePath("/srv/nomina/"), ""},
        SettingsCase{"root_directory", "Directorio=" + NativePath("/") + "\n",
                     NativePath("/opt/nomina"), "", ""},
        // Only the separator is dropped; the other slash is an ordinary character here.
        SettingsCase{"other_slash_kept",
                     "Directorio=" + NativePath("/srv/nomina") + kOtherSlash + "\n",
                     NativePath("/opt/nomina"), NativePath("/srv/nomina") + kOtherSlash, ""},
        SettingsCase{"program_present_untrimmed",
                     "Directorio=" + NativePath("/srv/nomina") + "\nPrograma=  Nomina.exe \n",
                     NativePath("/opt/nomina"), NativePath("/srv/nomina"), "  Nomina.exe "},
        SettingsCase{"program_without_directory", "Programa=Nomina.exe\n",
                     NativePath("/opt/nomina/"), NativePath("/opt/nomina"), "Nomina.exe"}),
    [](const ::testing::TestParamInfo<SettingsCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------------------------
// ExeBasePath

struct BasePathCase {
  std::string name;
  std::string program_path;
  std::string base_path;
};

class ExeBasePathTest : public ::testing::TestWithParam<BasePathCase> {};

TEST_P(ExeBasePathTest, DropsOnlyATrailingExe) {
  EXPECT_EQ(ExeBasePathOf(GetParam().program_path), GetParam().base_path);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ExeBasePathTest,
    ::testing::Values(
        BasePathCase{"no_extension", NativePath("/opt/bin/actualiza"),
                     NativePath("/opt/bin/actualiza")},
        BasePathCase{"exe", NativePath("/opt/bin/actualiza.exe"), NativePath("/opt/bin/actualiza")},
        BasePathCase{"exe_upper_case", NativePath("/opt/bin/ACTUALIZA.EXE"),
                     NativePath("/opt/bin/ACTUALIZA")},
        BasePathCase{"exe_twice", NativePath("/opt/bin/a.exe.exe"), NativePath("/opt/bin/a.exe")},
        BasePathCase{"other_extension", NativePath("/opt/bin/a.bin"), NativePath("/opt/bin/a.bin")},
        BasePathCase{"exe_in_directory", NativePath("/opt/b.exe/a"), NativePath("/opt/b.exe/a")},
        BasePathCase{"in_root", NativePath("/actualiza"), NativePath("/actualiza")},
        BasePathCase{"bare_name", "actualiza.exe", NativePath("./actualiza")}),
    [](const ::testing::TestParamInfo<BasePathCase>& p) { return p.param.name; });

}  // namespace
}  // namespace actualiza
