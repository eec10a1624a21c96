#include "cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "gzip_member.h"
#include "package_reader.h"
#include "support/temp_dir.h"

namespace actualiza {
namespace {

struct ToolRun {
  int code;
  std::string out;
  std::string err;
};

ToolRun RunTool(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = RunPackagingTool(args, out, err);
  return ToolRun{code, out.str(), err.str()};
}

class CliTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(dir_ / "prog", "program image");
    WriteFileBytes(dir_ / "a.txt", "contenido de a");
    // Bytes that do not compress, so that a small volume size splits the package.
    std::string noise(3000, '\0');
    uint32_t state = 12345;
    for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    WriteFileBytes(dir_ / "Año.dat", noise);
  }
  std::vector<std::string> Make(std::vector<std::string> extra) {
    std::vector<std::string> args = {"make",     "--program",      dir_ / "prog",
                                     "--output", dir_ / "upd.exe", "--system",
                                     "Ventas",   "--directory",    "/opt/ventas"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  TempDir dir_;
};

TEST_F(CliTest, MakeThenInspect) {
  ToolRun made =
      RunTool(Make({"--previous", "Viejo", "--stamp-line", "--stamp", "18/12/2024 13:26:43",
                    dir_ / "a.txt=261020241159", dir_ / "Año.dat"}));
  ASSERT_EQ(made.code, kExitOk) << made.err;
  Result<PackageLayout> layout = ReadPackageLayout(dir_ / "upd.exe");
  ASSERT_TRUE(layout.ok());
  EXPECT_EQ(layout->defects, std::vector<std::string>{});
  EXPECT_EQ(layout->system_name, "Ventas");
  EXPECT_EQ(layout->previous_settings_name, "Viejo");
  EXPECT_EQ(layout->stamp_line_field, "1");
  ASSERT_EQ(layout->entries.size(), 2u);
  EXPECT_EQ(layout->entries[0].name, "a.txt");
  EXPECT_EQ(layout->entries[0].date_text, "261020241159");
  EXPECT_EQ(layout->entries[1].name, "Año.dat");
  EXPECT_EQ(FormatGeneralDate(layout->volumes[0].trailer.stamp), "18/12/2024 13:26:43");

  ToolRun inspected = RunTool({"inspect", dir_ / "upd.exe"});
  EXPECT_EQ(inspected.code, kExitOk) << inspected.out << inspected.err;
  EXPECT_NE(inspected.out.find("Paquete correcto"), std::string::npos);
}

TEST_F(CliTest, FileDateDefaultsToTheModificationMinute) {
  // 2 March 2021 14:05:30 local time.
  std::tm when{};
  when.tm_year = 121;
  when.tm_mon = 2;
  when.tm_mday = 2;
  when.tm_hour = 14;
  when.tm_min = 5;
  when.tm_sec = 30;
  when.tm_isdst = -1;
  const auto system = std::chrono::system_clock::from_time_t(std::mktime(&when));
  std::filesystem::last_write_time(dir_ / "a.txt", std::chrono::file_clock::from_sys(system));
  ASSERT_EQ(RunTool(Make({dir_ / "a.txt"})).code, kExitOk);
  Result<PackageLayout> layout = ReadPackageLayout(dir_ / "upd.exe");
  ASSERT_TRUE(layout.ok());
  EXPECT_EQ(layout->entries[0].date_text, "020320211405");
}

TEST_F(CliTest, InspectFailsOnADamagedPackage) {
  ASSERT_EQ(RunTool(Make({"--volume-size", "1200", dir_ / "Año.dat", dir_ / "a.txt"})).code,
            kExitOk);
  ASSERT_TRUE(PathExists(dir_ / "upd1.bak"));
  std::filesystem::remove(dir_ / "upd1.bak");
  ToolRun inspected = RunTool({"inspect", dir_ / "upd.exe"});
  EXPECT_EQ(inspected.code, kExitFailed);
  EXPECT_NE(inspected.out.find("falta el volumen 1"), std::string::npos);
  EXPECT_NE(inspected.err.find("defecto"), std::string::npos);
}

// A Windows program's installer keeps the name under which it runs and finds its volumes.
struct NamingCase {
  const char* name;
  const char* program;
  const char* output;
  const char* volume0;
  const char* volume1;
};

class InstallerNamingTest : public CliTest, public testing::WithParamInterface<NamingCase> {};

TEST_P(InstallerNamingTest, VolumesLieWhereTheProgramLooks) {
  const NamingCase& c = GetParam();
  std::filesystem::rename(dir_ / "prog", dir_ / c.program);
  ToolRun made = RunTool({"make", "--program", dir_ / c.program, "--output", dir_ / c.output,
                          "--system", "Ventas", "--directory", "/opt/ventas", "--volume-size",
                          "1200", dir_ / "Año.dat", dir_ / "a.txt"});
  ASSERT_EQ(made.code, kExitOk) << made.err;
  EXPECT_NE(made.out.find(dir_ / c.volume0 + ": "), std::string::npos) << made.out;
  if (std::string(c.output) != c.volume0) {
    EXPECT_FALSE(PathExists(dir_ / c.output));
  }
  Result<PackageLayout> layout = ReadPackageLayout(dir_ / c.volume0);
  ASSERT_TRUE(layout.ok()) << layout.error().description;
  EXPECT_EQ(layout->defects, std::vector<std::string>{});
  ASSERT_GE(layout->volumes.size(), 2u);
  EXPECT_EQ(layout->volumes[1].path, dir_ / c.volume1);
  EXPECT_TRUE(PathExists(dir_ / c.volume1));
}

INSTANTIATE_TEST_SUITE_P(
    Names, InstallerNamingTest,
    testing::Values(
        NamingCase{"WindowsProgram", "actualiza.exe", "upd.exe", "upd.exe", "upd1.bak"},
        NamingCase{"WindowsProgramOutputWithoutExe", "actualiza.exe", "Instalar", "Instalar.exe",
                   "Instalar1.bak"},
        NamingCase{"WindowsProgramUpperCase", "ACTUALIZA.EXE", "upd", "upd.exe", "upd1.bak"},
        NamingCase{"WindowsProgramUpperCaseOutput", "actualiza.exe", "UPD.EXE", "UPD.EXE",
                   "UPD1.bak"},
        // Only a final ".exe" counts; the point of a version number stays in the base name.
        NamingCase{"WindowsProgramDottedOutput", "actualiza.exe", "upd.2007", "upd.2007.exe",
                   "upd.20071.bak"},
        NamingCase{"LinuxProgram", "actualiza", "upd", "upd", "upd1.bak"},
        NamingCase{"LinuxProgramExeOutput", "actualiza", "upd.exe", "upd.exe", "upd1.bak"}),
    [](const auto& p) { return std::string(p.param.name); });

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  int code;
  const char* message;
};

class CliUsageTest : public testing::TestWithParam<UsageCase> {};

TEST_P(CliUsageTest, ReportsOnStandardError) {
  TempDir dir;
  WriteFileBytes(dir / "prog", "p");
  WriteFileBytes(dir / "a", "a");
  std::vector<std::string> args;
  for (const std::string& arg : GetParam().args) {
    args.push_back(arg.starts_with("@") ? dir / arg.substr(1) : arg);
  }
  ToolRun run = RunTool(args);
  EXPECT_EQ(run.code, GetParam().code);
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
  EXPECT_FALSE(PathExists(dir / "upd.exe"));
}

const std::vector<std::string> kMakeBase = {
    "make", "--program", "@prog", "--output", "@upd.exe", "--system", "S", "--directory", "/d"};

std::vector<std::string> WithMake(std::vector<std::string> extra) {
  std::vector<std::string> args = kMakeBase;
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliUsageTest,
    testing::Values(
        UsageCase{"NoCommand", {}, kExitUsage, "falta la orden"},
        UsageCase{"UnknownCommand", {"pack"}, kExitUsage, "orden desconocida"},
        UsageCase{"UnknownOption", WithMake({"--fast", "@a"}), kExitUsage, "opción desconocida"},
        UsageCase{"MissingProgram",
                  {"make", "--output", "@upd.exe", "--system", "S", "--directory", "/d", "@a"},
                  kExitUsage,
                  "falta --program"},
        UsageCase{"NoFiles", WithMake({}), kExitUsage, "no hay archivos"},
        UsageCase{"OptionWithoutValue", WithMake({"@a", "--level"}), kExitUsage, "falta el valor"},
        UsageCase{"BadStamp", WithMake({"--stamp", "2024-12-18", "@a"}), kExitUsage, "el sello"},
        UsageCase{"StampDay31OfNovember", WithMake({"--stamp", "31/11/2024 10:00:00", "@a"}),
                  kExitUsage, "el sello"},
        UsageCase{"BadLevel", WithMake({"--level", "12", "@a"}), kExitUsage, "el nivel"},
        UsageCase{"ZeroVolumeSize", WithMake({"--volume-size", "0", "@a"}), kExitUsage,
                  "tamaño de volumen"},
        UsageCase{"BadEntryDate", WithMake({"@a=321320241200"}), kExitUsage, "DDMMAAAAHHMM"},
        UsageCase{"MissingFile", WithMake({"@nothing"}), kExitFailed, "no es un archivo"},
        UsageCase{"SystemWithComma",
                  {"make", "--program", "@prog", "--output", "@upd.exe", "--system", "A,B",
                   "--directory", "/d", "@a"},
                  kExitFailed,
                  "no puede contener"},
        UsageCase{"VolumeTooSmall", WithMake({"--volume-size", "100", "@a"}), kExitFailed,
                  "volumen"},
        UsageCase{"InspectWithoutFile", {"inspect"}, kExitUsage, "inspect necesita"},
        UsageCase{"InspectMissingFile", {"inspect", "@nothing"}, kExitFailed, "nothing"}),
    [](const testing::TestParamInfo<UsageCase>& p) { return std::string(p.param.name); });

TEST(CliHelpTest, PrintsUsage) {
  ToolRun run = RunTool({"--help"});
  EXPECT_EQ(run.code, kExitOk);
  EXPECT_NE(run.out.find("empaqueta make"), std::string::npos);
  EXPECT_NE(run.out.find("empaqueta inspect"), std::string::npos);
}

struct DateTextCase {
  const char* name;
  const char* text;
  const char* expected;  // empty when refused
};

class StampTextTest : public testing::TestWithParam<DateTextCase> {};

TEST_P(StampTextTest, ParsesOrRefuses) {
  std::optional<DateTime> stamp = ParseStampText(GetParam().text);
  if (std::string(GetParam().expected).empty()) {
    EXPECT_FALSE(stamp.has_value());
  } else {
    ASSERT_TRUE(stamp.has_value());
    EXPECT_EQ(FormatGeneralDate(*stamp), GetParam().expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StampTextTest,
    testing::Values(DateTextCase{"WithSeconds", "18/12/2024 13:26:43", "18/12/2024 13:26:43"},
                    DateTextCase{"WithoutSeconds", "18/12/2024 13:26", "18/12/2024 13:26:00"},
                    DateTextCase{"LeapDay", "29/02/2024 00:00:01", "29/02/2024 00:00:01"},
                    DateTextCase{"NotALeapYear", "29/02/2023 00:00:00", ""},
                    DateTextCase{"Hour24", "18/12/2024 24:00:00", ""},
                    DateTextCase{"TrailingText", "18/12/2024 13:26:43x", ""},
                    DateTextCase{"IsoForm", "2024-12-18 13:26:43", ""}),
    [](const testing::TestParamInfo<DateTextCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace actualiza
