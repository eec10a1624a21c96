#include "cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "file_util.h"
#include "fixture.h"
#include "gzip_member.h"
#include "installer_program.h"
#include "package/package_format.h"
#include "package_reader.h"
#include "package_writer.h"
#include "platform/command_line.h"
#include "platform/program_path.h"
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
    WriteFileBytes(dir_ / "prog", "program image" + InstallerMark());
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

// The publisher's address and logo travel in the publisher's block, which a package of one
// volume carries only for them; inspect shows them.
TEST_F(CliTest, WebAddressAndLogoAreCarriedAndShown) {
  const std::string png = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) +
                          std::string("\0\0\0\x40\0\0\0\x36\x08\x06\0\0\0", 13) + "resto";
  WriteFileBytes(dir_ / "logo.png", png);
  const std::vector<std::string> stamp = {"--stamp", "18/12/2024 13:26:43", dir_ / "a.txt"};
  ASSERT_EQ(RunTool(Make(stamp)).code, kExitOk);
  const std::string plain = ReadFileBytes(dir_ / "upd.exe");
  const size_t image = ReadFileBytes(dir_ / "prog").size();
  ToolRun inspected = RunTool({"inspect", dir_ / "upd.exe"});
  EXPECT_EQ(inspected.out.find("Bloque del publicador"), std::string::npos) << inspected.out;

  std::vector<std::string> branded = {"--web-address", "https://www.ejemplo.es/soporte", "--logo",
                                      dir_ / "logo.png"};
  branded.insert(branded.end(), stamp.begin(), stamp.end());
  ToolRun made = RunTool(Make(branded));
  ASSERT_EQ(made.code, kExitOk) << made.err;
  const std::string with = ReadFileBytes(dir_ / "upd.exe");
  // The block lies between the program image and the header block; the rest is as without it.
  const size_t block = 6 + 6 + 30 + 6 + png.size() + 26;
  ASSERT_EQ(with.size(), plain.size() + block);
  EXPECT_EQ(with.substr(0, image), plain.substr(0, image));
  EXPECT_EQ(with.substr(image + block, with.size() - image - block - kTrailerSize),
            plain.substr(image, plain.size() - image - kTrailerSize));
  inspected = RunTool({"inspect", dir_ / "upd.exe"});
  EXPECT_EQ(inspected.code, kExitOk) << inspected.out;
  EXPECT_NE(inspected.out.find("  dirección web: \"https://www.ejemplo.es/soporte\"\n"
                               "  logotipo: PNG de 64 x 54 píxeles, " +
                               std::to_string(png.size()) + " bytes\n"),
            std::string::npos)
      << inspected.out;
}

// The level the Windows program's manifest asks for is written in place: the program keeps its
// length and every other byte, whether the slot lies within one read of the program or across two.
TEST_F(CliTest, ElevationIsWrittenIntoTheManifestInPlace) {
  const std::string slot = "level=\"asInvoker\"            uiAccess=\"false\"/>";
  for (size_t at : {size_t{100}, size_t{(1 << 20) - 40}}) {
    const std::string program = "MZ" + std::string(at - 2, 'p') + "<requestedExecutionLevel " +
                                slot + std::string(500, 'q') + InstallerMark();
    WriteFileBytes(dir_ / "prog.exe", program);
    for (const char* level : {"asInvoker", "requireAdministrator", "highestAvailable"}) {
      SCOPED_TRACE(std::string(level) + " at " + std::to_string(at));
      std::vector<std::string> args = {
          "make", "--program",   dir_ / "prog.exe", "--output",    dir_ / "upd", "--system",
          "S",    "--directory", "C:\\S",           "--elevation", level,        dir_ / "a.txt"};
      ToolRun made = RunTool(args);
      ASSERT_EQ(made.code, kExitOk) << made.err;
      const std::string image = ReadFileBytes(dir_ / "upd.exe").substr(0, program.size());
      std::string expected = program;
      const size_t slot_at = at + std::string("<requestedExecutionLevel ").size();
      std::string written = "level=\"" + std::string(level) + "\"";
      written.resize(29, ' ');
      expected.replace(slot_at, 29, written);
      EXPECT_EQ(image, expected);
      ToolRun inspected = RunTool({"inspect", dir_ / "upd.exe"});
      EXPECT_NE(inspected.out.find("Manifiesto del programa: nivel de ejecución \"" +
                                   std::string(level) + "\"\n"),
                std::string::npos)
          << inspected.out;
    }
  }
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

// One run of the tool in a folder holding "prog", "a.txt", "b.txt", "carpeta/" (two files) and
// "lista.txt"; "@name" in an argument stands for the folder's path + name.
struct CliCase {
  const char* name;
  std::vector<std::string> args;
  int code;
  // A piece of what the tool writes: on standard error, or on standard output for a run that
  // succeeds; empty to check nothing.
  std::string message;
  // The folder's entries after the run, besides the ones it held before.
  std::set<std::string> left;
  // Extra content: name -> bytes written before the run ("dir/" makes a folder).
  std::map<std::string, std::string> setup{};
  // Further pieces that the same stream must hold, each besides `message`.
  std::vector<std::string> also{};
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

class CliTableTest : public testing::TestWithParam<CliCase> {};

// An argument that stands for the packaging tool's own program, built beside the tests.
const std::string kPackerItself = "%empaqueta";

std::string PackerPath() {
  const std::filesystem::path tests = Utf8Path(OwnExecutablePath()).parent_path();
  return Utf8Text(tests / (Utf8Path(OwnExecutablePath()).extension() == ".exe" ? "empaqueta.exe"
                                                                               : "empaqueta"));
}

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST_P(CliTableTest, ExitStatusMessageAndWhatIsLeft) {
  const CliCase& c = GetParam();
  TempDir dir;
  WriteFileBytes(dir / "prog", "program image" + InstallerMark());
  WriteFileBytes(dir / "a.txt", "a");
  WriteFileBytes(dir / "b.txt", "b");
  std::filesystem::create_directory(dir / "carpeta");
  WriteFileBytes(dir / "carpeta/uno.dll", "1");
  WriteFileBytes(dir / "carpeta/dos.dll", "2");
  WriteFileBytes(dir / "lista.txt", "# comentario\r\n\r\n  a.txt=261020241159\r\nb.txt\n");
  for (const auto& [name, bytes] : c.setup) {
    if (name.ends_with("/")) {
      std::filesystem::create_directories(Utf8Path(dir / name));  // a name may hold accents
    } else {
      WriteFileBytes(dir / name, bytes);
    }
  }
  const std::set<std::string> before = Entries(dir.path());
  std::vector<std::string> args;
  for (const std::string& arg : c.args) {
    if (arg == kPackerItself) {
      args.push_back(PackerPath());
      continue;
    }
    const size_t at = arg.find('@');
    args.push_back(at == std::string::npos ? arg : arg.substr(0, at) + (dir / arg.substr(at + 1)));
  }

  ToolRun run = RunTool(args);

  EXPECT_EQ(run.code, c.code) << run.err;
  const std::string& stream = c.code == kExitOk ? run.out : run.err;
  EXPECT_NE(stream.find(c.message), std::string::npos) << stream;
  for (const std::string& piece : c.also) {
    EXPECT_NE(stream.find(piece), std::string::npos) << piece << " is missing from " << stream;
  }
  std::set<std::string> left;
  for (const std::string& name : Entries(dir.path())) {
    if (!before.contains(name)) left.insert(name);
  }
  EXPECT_EQ(left, c.left);
  // Every message starts the same way: in lower case after "empaqueta: " (a path, a quote or an
  // option may start it too; a drive letter is a path).
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("empaqueta: ")) continue;
    const std::string text = line.substr(11);
    EXPECT_FALSE(!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
                 (text.size() < 2 || text[1] != ':'))
        << line;
  }
}

const std::vector<std::string> kMakeBase = {
    "make", "--program", "@prog", "--output", "@upd.exe", "--system", "S", "--directory", "/d"};

std::vector<std::string> WithMake(std::vector<std::string> extra) {
  std::vector<std::string> args = kMakeBase;
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

std::vector<std::string> MakeWithSystem(const std::string& system, const std::string& directory) {
  return {"make",     "--program", "@prog",       "--output", "@upd.exe",
          "--system", system,      "--directory", directory,  "@a.txt"};
}

const std::set<std::string> kNothing = {};
// The start of a PNG file of 64 x 54 pixels: what the packer reads of a logo.
const std::string kPngHead = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) +
                             std::string("\0\0\0\x40\0\0\0\x36\x08\x06\0\0\0", 13) + "crc.";
const std::set<std::string> kInstaller = {"upd.exe"};
// 125 two-byte letters: 250 bytes in UTF-8, 125 characters in code page 1252 and in UTF-16.
const std::string kLongName = [] {
  std::string name;
  for (int i = 0; i < 125; ++i) name += "ñ";
  return name;
}();

INSTANTIATE_TEST_SUITE_P(
    Cases, CliTableTest,
    testing::Values(
        CliCase{"NoCommand", {}, kExitUsage, "falta la orden", kNothing},
        CliCase{"UnknownCommand", {"pack"}, kExitUsage, "orden desconocida", kNothing},
        CliCase{"Version", {"--version"}, kExitOk, "empaqueta ", kNothing},
        CliCase{"HelpAfterACommand", {"make", "--help"}, kExitOk, "empaqueta make", kNothing},
        // The help tells that a file keeps its folders, as the package does.
        CliCase{
            "HelpKeepsFolders", {"--help"}, kExitOk, "se instala como plugins\\extra.so", kNothing},
        CliCase{"HelpAfterOptions", WithMake({"@a.txt", "-h"}), kExitOk, "Uso:", kNothing},
        CliCase{"Made", WithMake({"@a.txt"}), kExitOk, "1 archivo(s) empaquetado(s)", kInstaller},
        CliCase{"OptionsWithEquals",
                {"make", "--program=@prog", "--output=@upd.exe", "--system=S", "--directory=/d",
                 "--level=9", "@a.txt"},
                kExitOk,
                "empaquetado",
                kInstaller},
        CliCase{"FlagWithAValue", WithMake({"--keep-order=1", "@a.txt"}), kExitUsage,
                "no lleva valor", kNothing},
        CliCase{"Quiet", WithMake({"-q", "@a.txt"}), kExitOk, "", kInstaller},
        CliCase{"FileWithAFolderIsListedWithItsName", WithMake({"@carpeta/uno.dll"}), kExitOk,
                "  uno.dll  (de ", kInstaller},
        CliCase{"UnknownOption", WithMake({"--fast", "@a.txt"}), kExitUsage,
                "opción desconocida --fast\n", kNothing},
        CliCase{"UnknownOptionWithAValue", WithMake({"--fast=1", "@a.txt"}), kExitUsage,
                "opción desconocida --fast\n", kNothing},
        CliCase{"ShortenedOption", WithMake({"--lev", "9", "@a.txt"}), kExitUsage,
                "opción desconocida --lev\n", kNothing},
        CliCase{"UnknownLetterOption", WithMake({"-x", "@a.txt"}), kExitUsage,
                "opción desconocida -x\n", kNothing},
        CliCase{"OptionsEndAtDoubleDash", WithMake({"--", "--raro"}), kExitFailed,
                "--raro: no existe", kNothing},
        CliCase{"EveryCommandLineMistakeInOneRun",
                {"make", "--level", "12", "--fast", "@a.txt"},
                kExitUsage,
                "el nivel \"12\" no es de 0 a 9\nempaqueta: opción desconocida --fast\n"
                "empaqueta: falta --program\n",
                kNothing},
        CliCase{"MissingProgram",
                {"make", "--output", "@upd.exe", "--system", "S", "--directory", "/d", "@a.txt"},
                kExitUsage,
                "falta --program",
                kNothing},
        CliCase{"NoFiles", WithMake({}), kExitUsage, "no hay archivos", kNothing},
        CliCase{"OptionWithoutValue", WithMake({"@a.txt", "--level"}), kExitUsage, "falta el valor",
                kNothing},
        CliCase{"BadStamp", WithMake({"--stamp", "2024-12-18", "@a.txt"}), kExitUsage, "el sello",
                kNothing},
        CliCase{"StampDay31OfNovember", WithMake({"--stamp", "31/11/2024 10:00:00", "@a.txt"}),
                kExitUsage, "el sello", kNothing},
        CliCase{"BadLevel", WithMake({"--level", "12", "@a.txt"}), kExitUsage, "el nivel",
                kNothing},
        CliCase{"ZeroVolumeSize", WithMake({"--volume-size", "0", "@a.txt"}), kExitUsage,
                "tamaño de volumen", kNothing},
        CliCase{"VolumeSizeWithAMultiple", WithMake({"--volume-size", "1Mi", "@a.txt"}), kExitOk,
                "1 archivo(s)", kInstaller},
        CliCase{"VolumeSizeWithAnUnknownMultiple", WithMake({"--volume-size", "1.44M", "@a.txt"}),
                kExitUsage, "el tamaño de volumen \"1.44M\" no vale", kNothing},
        CliCase{"MalformedDate", WithMake({"@a.txt=2610202411"}), kExitUsage,
                "la fecha \"2610202411\" de \"", kNothing},
        CliCase{"MalformedDateSaysSo", WithMake({"@a.txt=26-10-2024"}), kExitUsage,
                "está mal formada", kNothing},
        CliCase{"ImpossibleDate", WithMake({"@a.txt=300220241000"}), kExitUsage,
                "no existe en el calendario", kNothing},
        CliCase{"NameWithAnEqualsSign",
                WithMake({"@x=1.txt"}),
                kExitOk,
                "  x=1.txt",
                kInstaller,
                {{"x=1.txt", "igual"}}},
        CliCase{"MissingFile", WithMake({"@a.txt", "@nada"}), kExitFailed, "nada: no existe",
                kNothing},
        CliCase{
            "WebAddressAndLogo",
            WithMake({"--web-address", "https://www.ejemplo.es", "--logo", "@logo.png", "@a.txt"}),
            kExitOk,
            "1 archivo(s)",
            kInstaller,
            {{"logo.png", kPngHead}}},
        CliCase{"WebAddressOfAnotherScheme", WithMake({"--web-address", "file:///etc", "@a.txt"}),
                kExitUsage,
                "la dirección web \"file:///etc\" no vale: la dirección web debe empezar por "
                "http:// o https://",
                kNothing},
        CliCase{"LogoNotPng",
                WithMake({"--logo", "@logo.gif", "@a.txt"}),
                kExitFailed,
                "logo.gif: el logotipo no es una imagen PNG",
                kNothing,
                {{"logo.gif", "GIF89a" + std::string(40, '\0')}}},
        CliCase{"LogoTooLarge",
                WithMake({"--logo", "@logo.png", "@a.txt"}),
                kExitFailed,
                "logo.png: el logotipo mide 262145 bytes; el máximo es 262144",
                kNothing,
                {{"logo.png", kPngHead + std::string(262145 - kPngHead.size(), 'x')}}},
        CliCase{"ElevationUnknown", WithMake({"--elevation", "admin", "@a.txt"}), kExitUsage,
                "el nivel de ejecución \"admin\" no vale", kNothing},
        CliCase{"ElevationForAProgramThatIsNotWindows",
                WithMake({"--elevation", "requireAdministrator", "@a.txt"}), kExitUsage,
                "--elevation es para un programa de Windows", kNothing},
        CliCase{
            "ElevationWithoutTheManifestsSlot",
            {"make", "--program", "@prog.exe", "--output", "@upd", "--system", "S", "--directory",
             "C:\\S", "--elevation", "highestAvailable", "@a.txt"},
            kExitFailed,
            "prog.exe no lleva el manifiesto de este instalador",
            kNothing,
            {{"prog.exe", "MZ <requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"}}},
        CliCase{"ElevationAsInvokerChangesNothing",
                {"make", "--program", "@prog.exe", "--output", "@upd", "--system", "S",
                 "--directory", "C:\\S", "--elevation", "asInvoker", "@a.txt"},
                kExitOk,
                "1 archivo(s)",
                kInstaller,
                {{"prog.exe", "MZ" + InstallerMark()}}},
        CliCase{"IconForAProgramThatIsNotWindows", WithMake({"--icon", "@a.txt", "@a.txt"}),
                kExitUsage, "--icon y los datos de versión son para un programa de Windows",
                kNothing},
        CliCase{"BadFileVersion", WithMake({"--file-version", "1.2.3.4.5", "@a.txt"}), kExitUsage,
                "la versión \"1.2.3.4.5\" no vale", kNothing},
        CliCase{"VersionDetailsForAFileThatIsNoProgram",
                {"make", "--program", "@prog.exe", "--output", "@upd", "--system", "S",
                 "--directory", "C:\\S", "--product", "Inventario", "@a.txt"},
                kExitFailed,
                "prog.exe: el programa de Windows no empieza por \"MZ\"",
                kNothing,
                {{"prog.exe", "ZM" + InstallerMark()}}},
        CliCase{"LogoMissing", WithMake({"--logo", "@nada.png", "@a.txt"}), kExitFailed,
                "nada.png: no existe", kNothing},
        CliCase{"FolderAsFile", WithMake({"@carpeta"}), kExitFailed, "carpeta: es un directorio",
                kNothing},
        CliCase{"OutputIsAFolder",
                {"make", "--program", "@prog", "--output", "@carpeta", "--system", "S",
                 "--directory", "/d", "@a.txt"},
                kExitUsage,
                "carpeta\" es una carpeta: dé el nombre del instalador",
                kNothing},
        CliCase{"OutputWithExeIsAFolder",
                {"make", "--program", "@prog.exe", "--output", "@salida", "--system", "S",
                 "--directory", "C:\\S", "@a.txt"},
                kExitUsage,
                "salida.exe\" es una carpeta",
                kNothing,
                {{"prog.exe", "MZ" + InstallerMark()}, {"salida.exe/", ""}}},
        CliCase{"OutputInAMissingFolder",
                {"make", "--program", "@prog", "--output", "@dist/Instalar", "--system", "S",
                 "--directory", "/d", "@a.txt"},
                kExitFailed,
                "dist\" de la salida no existe: créela o elija otra salida",
                kNothing},
        CliCase{"ProgramThatAlreadyCarriesAPackage",
                {"make", "--program", "@hecho", "--output", "@upd.exe", "--system", "S",
                 "--directory", "/d", "@a.txt"},
                kExitFailed,
                "hecho ya lleva un paquete",
                kNothing,
                {{"hecho", "programa" + EncodeTrailer(9, 45292.0, PackageSignature)}}},
        CliCase{"ProgramThatIsNotTheInstaller",
                {"make", "--program", "@ls", "--output", "@upd.exe", "--system", "S", "--directory",
                 "/d", "@a.txt"},
                kExitFailed,
                "ls no es el programa instalador de actualiza",
                kNothing,
                {{"ls",
                  "\x7f"
                  "ELF\2\1\1 otro programa"}}},
        CliCase{"ThePackerItselfAsProgram",
                {"make", "--program", kPackerItself, "--output", "@upd.exe", "--system", "S",
                 "--directory", "/d", "@a.txt"},
                kExitFailed,
                "no es el programa instalador de actualiza",
                kNothing},
        // The program is read in pieces of 1 MiB; a mark across the boundary still counts.
        CliCase{"InstallerMarkAcrossTwoReadPieces",
                {"make", "--program", "@grande", "--output", "@upd.exe", "--system", "S",
                 "--directory", "/d", "@a.txt"},
                kExitOk,
                "1 archivo(s)",
                kInstaller,
                {{"grande", std::string((1 << 20) - 7, 'P') + InstallerMark()}}},
        CliCase{"ProgramThatDoesNotExist",
                {"make", "--program", "@nada", "--output", "@upd.exe", "--system", "S",
                 "--directory", "/d", "@a.txt"},
                kExitFailed,
                "nada: no existe",
                kNothing},
        CliCase{"RunOnAnOutputThatAnotherRunWrites",
                WithMake({"@a.txt"}),
                kExitFailed,
                "otra ejecución de empaqueta (proceso " + std::to_string(CurrentProcessId()) +
                    ") está escribiendo",
                kNothing,
                {{"upd.exe.lock", std::to_string(CurrentProcessId())}}},
        CliCase{"LockOfARunThatEndedIsTakenOver",
                WithMake({"@a.txt"}),
                kExitOk,
                "1 archivo(s)",
                kInstaller,
                {{"upd.exe.lock", "999999999"}}},
        CliCase{"SystemWithSlash", MakeWithSystem("A/B", "/d"), kExitUsage,
                "el nombre del sistema \"A/B\" no vale", kNothing},
        CliCase{"SystemWithBackslash", MakeWithSystem("A\\B", "/d"), kExitUsage,
                "el nombre del sistema \"A\\B\" no vale", kNothing},
        CliCase{"EmptySystem", MakeWithSystem("", "/d"), kExitUsage,
                "el nombre del sistema \"\" no vale", kNothing},
        CliCase{"PreviousWithSlash", WithMake({"--previous", "v/1", "@a.txt"}), kExitUsage,
                "versión anterior \"v/1\" no vale", kNothing},
        CliCase{"EmptyDirectory", MakeWithSystem("S", ""), kExitUsage, "está vacío", kNothing},
        CliCase{"SystemWithComma", MakeWithSystem("A,B", "/d"), kExitFailed, "no puede contener",
                kNothing},
        CliCase{"VolumeTooSmall", WithMake({"--volume-size", "100", "@a.txt"}), kExitFailed,
                "volumen", kNothing},
        CliCase{"FromFolder", WithMake({"--from", "@carpeta"}), kExitOk,
                "2 archivo(s) empaquetado(s)", kInstaller},
        CliCase{"FromFolderLeavesOutHiddenFiles",
                WithMake({"--from=@carpeta"}),
                kExitOk,
                "2 archivo(s) empaquetado(s)",
                kInstaller,
                {{"carpeta/sub/", ""}, {"carpeta/.oculto", "x"}}},
        CliCase{"FromAMissingFolder", WithMake({"--from", "@nada"}), kExitFailed, "no existe",
                kNothing},
        CliCase{"List", WithMake({"--list", "@lista.txt"}), kExitOk, "  a.txt\n  b.txt\n",
                kInstaller},
        CliCase{"ListWithABadDate",
                WithMake({"--list", "@mala.txt"}),
                kExitUsage,
                "mala.txt:2: la fecha \"31022024\"",
                kNothing,
                {{"mala.txt", "a.txt\nb.txt=31022024\n"}}},
        CliCase{"ListNamingAMissingFile",
                WithMake({"--list", "@mala.txt"}),
                kExitFailed,
                "mala.txt:1: nada.txt: no existe",
                kNothing,
                {{"mala.txt", "nada.txt\n"}}},
        CliCase{"MissingList", WithMake({"--list", "@nada.txt"}), kExitFailed,
                "nada.txt: no existe", kNothing},
        // Lines are numbered as an editor numbers them, comments and blank lines included.
        CliCase{"ListLineNumbersCountCommentsAndBlankLines",
                WithMake({"--list", "@mala.txt"}),
                kExitUsage,
                "mala.txt:4: la fecha \"31022024\"",
                kNothing,
                {{"mala.txt", "# uno\r\n\r\na.txt\r\nb.txt=31022024\r\n"}}},
        // A missing list, a wrong program, a wrong output and a missing file: each stage
        // reports its own in the one run.
        CliCase{
            "EveryStagesProblemsInOneRun",
            {"make", "--program", "@otro", "--output", "@nada/upd.exe", "--system", "S",
             "--directory", "/d", "--list", "@ninguna.txt", "@falta.txt", "@a.txt"},
            kExitFailed,
            "otro no es el programa instalador de actualiza",
            kNothing,
            {{"otro", "otro programa"}},
            {"ninguna.txt: no existe", "nada\" de la salida no existe", "falta.txt: no existe"}},
        CliCase{"EveryProblemOfAListInOneRun",
                WithMake({"--list", "@mala.txt"}),
                kExitUsage,
                "mala.txt:3: otra.txt: no existe",
                kNothing,
                {{"mala.txt", "nada.txt\nb.txt=31022024\notra.txt\n"}}},
        CliCase{"ListWithAByteOrderMark",
                WithMake({"--list", "@bom.txt"}),
                kExitOk,
                "  a.txt\n",
                kInstaller,
                {{"bom.txt",
                  "\xEF\xBB\xBF"
                  "a.txt\r\n"}}},
        CliCase{"ListInWindows1252",
                WithMake({"--list", "@ansi.txt"}),
                kExitUsage,
                "ansi.txt:2: la línea no está en UTF-8",
                kNothing,
                {{"ansi.txt",
                  "a.txt\nL\xE9"
                  "ame.txt\n"}}},
        CliCase{"ListInUtf16",
                WithMake({"--list", "@ancha.txt"}),
                kExitUsage,
                "ancha.txt:1: la línea tiene bytes nulos",
                kNothing,
                {{"ancha.txt", std::string("\xFF\xFE"
                                           "a\0.\0t\0x\0t\0",
                                           12)}}},
        CliCase{"SameNameTwiceSaysWhereEachComesFrom",
                WithMake({"--list", "@l.txt", "@b.txt"}),
                kExitFailed,
                "b.txt\" y de \"b.txt\" (",
                kNothing,
                {{"l.txt", "# uno\nb.txt\n"}}},
        CliCase{"SameNameTwice",
                WithMake({"@a.txt", "@carpeta/A.TXT"}),
                kExitFailed,
                "está repetido",
                kNothing,
                {{"carpeta/A.TXT", "otra"}}},
        // One folder in two spellings: the installer makes it once, and Linux keeps letter case.
        CliCase{"FolderInTwoSpellings",
                WithMake({"--list", "@l.txt"}),
                kExitFailed,
                "la carpeta \"LIB\" de \"LIB\\b.dll\" es la carpeta \"lib\" de "
                "\"lib\\a.dll\" escrita de otra forma (sin distinguir mayúsculas): vienen de "
                "\"lib/a.dll\" (",
                kNothing,
                {{"l.txt", "lib/a.dll\nlib/c.dll\nLIB/b.dll\nLIB/d.dll\n"},
                 {"lib/", ""},
                 {"LIB/", ""},
                 {"lib/a.dll", "a"},
                 {"lib/c.dll", "c"},
                 {"LIB/b.dll", "b"},
                 {"LIB/d.dll", "d"}},
                {"l.txt:3)"}},
        CliCase{"FolderInTwoSpellingsOfAnAccentedLetter",
                WithMake({"--list", "@l.txt"}),
                kExitFailed,
                "la carpeta \"ÜBER\" de \"ÜBER\\X\\b.dll\" es la carpeta \"über\" de "
                "\"über\\x\\a.dll\"",
                kNothing,
                {{"l.txt", "über/x/a.dll\nÜBER/X/b.dll\n"},
                 {"über/x/", ""},
                 {"ÜBER/X/", ""},
                 {"über/x/a.dll", "a"},
                 {"ÜBER/X/b.dll", "b"}}},
        CliCase{"FolderInOneSpellingIsTaken",
                WithMake({"--list", "@l.txt"}),
                kExitOk,
                "  lib\\a.dll  (de lib/a.dll)\n  lib\\c.dll  (de lib/c.dll)\n",
                kInstaller,
                {{"l.txt", "lib/a.dll\nlib/c.dll\n"},
                 {"lib/", ""},
                 {"lib/a.dll", "a"},
                 {"lib/c.dll", "c"}}},
        CliCase{"ZeroThreads", WithMake({"--threads", "0", "@a.txt"}), kExitUsage,
                "el número de hilos \"0\" no vale", kNothing},
        CliCase{"NameOfAnotherFilesTemporaryCopy",
                WithMake({"@a.txt", "@A.txt.bak"}),
                kExitFailed,
                "\"A.txt.bak\" es el nombre temporal que usa \"a.txt\"",
                kNothing,
                {{"A.txt.bak", "x"}}},
        CliCase{"NameOfAnotherFilesCompressedCopy",
                WithMake({"@a.txt.BAK.gz", "@a.txt"}),
                kExitFailed,
                "es el nombre temporal",
                kNothing,
                {{"a.txt.BAK.gz", "x"}}},
        CliCase{"TemporaryNameTooLongForLinux",
                WithMake({"@" + kLongName}),
                kExitFailed,
                "pasa de 255 bytes en UTF-8",
                kNothing,
                {{kLongName, "x"}}},
        CliCase{"SameNameFitsWindows",
                {"make", "--program", "@prog.exe", "--output", "@upd", "--system", "S",
                 "--directory", "C:\\S", "@" + kLongName},
                kExitOk,
                "1 archivo(s)",
                kInstaller,
                {{kLongName, "x"}, {"prog.exe", "MZ" + InstallerMark()}}},
        CliCase{"InspectWithoutFile", {"inspect"}, kExitUsage, "inspect necesita", kNothing},
        CliCase{"InspectUnknownOption",
                {"inspect", "--json", "@prog"},
                kExitUsage,
                "opción desconocida --json",
                kNothing},
        CliCase{"ListJsonWithoutFile",
                {"list", "--json"},
                kExitUsage,
                "list necesita un archivo",
                kNothing},
        CliCase{"ListJsonMissingFile", {"list", "--json", "@nada"}, kExitFailed, "nada", kNothing},
        CliCase{"ListUnknownOption",
                {"list", "--xml", "@prog"},
                kExitUsage,
                "opción desconocida --xml",
                kNothing},
        CliCase{"InspectMissingFile", {"inspect", "@nada"}, kExitFailed, "nada", kNothing},
        CliCase{"InspectAFileWithoutAPackage",
                {"inspect", "@a.txt"},
                kExitFailed,
                "a.txt: no contiene un paquete\n",
                kNothing},
        CliCase{"ListAFileWithoutAPackage",
                {"list", "@prog"},
                kExitFailed,
                "prog: no contiene un paquete",
                kNothing}),
    [](const testing::TestParamInfo<CliCase>& p) { return std::string(p.param.name); });

TEST(CliHelpTest, PrintsUsage) {
  ToolRun run = RunTool({"--help"});
  EXPECT_EQ(run.code, kExitOk);
  EXPECT_NE(run.out.find("empaqueta make"), std::string::npos);
  EXPECT_NE(run.out.find("empaqueta inspect"), std::string::npos);
  EXPECT_NE(run.out.find("empaqueta list"), std::string::npos);
}

// A command's --help shows that command's part alone, with what holds for every command.
TEST(CliHelpTest, ACommandsHelpIsItsPart) {
  const std::string whole = RunTool({"--help"}).out;
  struct Part {
    std::vector<std::string> args;
    std::string own;
  };
  const std::vector<std::string> commands = {"make    escribe SALIDA", "inspect describe",
                                             "list    escribe una línea"};
  for (const Part& part :
       {Part{{"make", "--help"}, commands[0]}, Part{{"make", "--system", "S", "-h"}, commands[0]},
        Part{{"help", "make"}, commands[0]}, Part{{"inspect", "--help"}, commands[1]},
        Part{{"list", "--json", "--help"}, commands[2]}}) {
    SCOPED_TRACE(part.args[0] + " " + part.args[1]);
    ToolRun run = RunTool(part.args);
    EXPECT_EQ(run.code, kExitOk);
    EXPECT_LT(run.out.size(), whole.size());
    for (const std::string& command : commands) {
      EXPECT_EQ(run.out.find(command) != std::string::npos, command == part.own) << command;
    }
    EXPECT_NE(run.out.find("Códigos de salida: "), std::string::npos);
  }
  EXPECT_NE(RunTool({"make", "--help"}).out.find("--volume-size BYTES"), std::string::npos);
  EXPECT_EQ(RunTool({"inspect", "--help"}).out.find("--volume-size"), std::string::npos);
}

TEST(CliInspectTest, FileWithoutAPackageIsOneLine) {
  TempDir dir;
  WriteFileBytes(dir / "texto", std::string(5000, 'x'));
  ToolRun run = RunTool({"inspect", dir / "texto"});
  EXPECT_EQ(run.code, kExitFailed);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "empaqueta: " + (dir / "texto") + ": no contiene un paquete\n");
}

TEST_F(CliTest, ListPrintsNameSizeAndDateOneLineEach) {
  std::filesystem::create_directories(Utf8Path(dir_ / "lib"));
  WriteFileBytes(dir_ / "lib/b.txt", "b");
  WriteFileBytes(dir_ / "lista.txt", "lib/b.txt=050320240815\n");
  ASSERT_EQ(RunTool(Make({"--volume-size", "1200", dir_ / "Año.dat=010220231000",
                          dir_ / "a.txt=261020241159", "--list", dir_ / "lista.txt"}))
                .code,
            kExitOk);
  ToolRun run = RunTool({"list", dir_ / "upd.exe"});
  EXPECT_EQ(run.code, kExitOk) << run.err;
  EXPECT_EQ(run.out,
            "Año.dat\t3000\t01/02/2023 10:00\na.txt\t14\t26/10/2024 11:59\n"
            "lib\\b.txt\t1\t05/03/2024 08:15\n");
  ToolRun json = RunTool({"list", "--json", dir_ / "upd.exe"});
  EXPECT_EQ(json.code, kExitOk) << json.err;
  // The folder's "\\" is escaped as JSON asks.
  EXPECT_EQ(json.out,
            "[\n  {\"nombre\": \"Año.dat\", \"bytes\": 3000, \"fecha\": \"01/02/2023 10:00\"},\n"
            "  {\"nombre\": \"a.txt\", \"bytes\": 14, \"fecha\": \"26/10/2024 11:59\"},\n"
            "  {\"nombre\": \"lib\\\\b.txt\", \"bytes\": 1, \"fecha\": \"05/03/2024 08:15\"}\n]\n");
}

TEST_F(CliTest, EveryStaleVolumeIsReported) {
  ASSERT_EQ(RunTool(Make({"--volume-size", "1200", dir_ / "Año.dat"})).code, kExitOk);
  ASSERT_TRUE(PathExists(dir_ / "upd2.bak"));
  ToolRun run = RunTool(Make({dir_ / "a.txt"}));
  ASSERT_EQ(run.code, kExitOk) << run.err;
  for (const char* volume : {"upd1.bak", "upd2.bak"}) {
    EXPECT_NE(run.err.find(dir_ / volume + " es de un paquete anterior"), std::string::npos)
        << volume << "\n"
        << run.err;
  }
}

// make says how many volumes it wrote; when more than the package's size divided by the volume
// size, because many small files must wait for the last volume, it says why.
TEST_F(CliTest, VolumeCountIsToldAndExplainedWhenAboveTheSize) {
  ToolRun fitting = RunTool(Make({"--volume-size", "1300", dir_ / "Año.dat"}));
  ASSERT_EQ(fitting.code, kExitOk) << fitting.err;
  EXPECT_NE(fitting.out.find("\n3 volúmenes de hasta 1300 bytes\n"), std::string::npos)
      << fitting.out;
  // 1,200 bytes hold two chunks of 512 where the size would allow more: only the chunks count.
  ToolRun chunked = RunTool(Make({"--volume-size", "1200", dir_ / "Año.dat"}));
  ASSERT_EQ(chunked.code, kExitOk) << chunked.err;
  EXPECT_NE(chunked.out.find("\n4 volúmenes de hasta 1200 bytes, 1 más de los 3 que pediría el "
                             "tamaño del paquete (3429 bytes): un volumen que no es el último "
                             "debe terminar dentro de los datos de un archivo, tras bloques "
                             "enteros de 512 bytes\n"),
            std::string::npos)
      << chunked.out;

  std::vector<std::string> files = {dir_ / "Año.dat"};
  uint32_t state = 777;
  for (int i = 0; i < 100; ++i) {
    std::string noise(120, '\0');
    for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    files.push_back(dir_ / ("p" + std::to_string(i) + ".txt"));
    WriteFileBytes(files.back(), noise);
  }
  files.insert(files.begin(), {"--volume-size", "4000"});
  ToolRun many = RunTool(Make(files));
  ASSERT_EQ(many.code, kExitOk) << many.err;
  uint64_t total = 0;
  size_t volumes = 0;
  for (std::string path = dir_ / "upd.exe"; PathExists(path);
       path = dir_ / ("upd" + std::to_string(++volumes) + ".bak")) {
    total += ReadFileBytes(path).size();
  }
  const uint64_t fewest = (total + 3999) / 4000;
  ASSERT_GT(volumes, fewest);
  EXPECT_NE(
      many.out.find(std::to_string(volumes) + " volúmenes de hasta 4000 bytes, " +
                    std::to_string(volumes - fewest) + " más de los " + std::to_string(fewest) +
                    " que pediría el tamaño del paquete (" + std::to_string(total) + " bytes)"),
      std::string::npos)
      << many.out;
  EXPECT_NE(many.out.find("sumen hasta 475 bytes, así que "), std::string::npos) << many.out;
  EXPECT_NE(many.out.find(" más pequeños van al último."), std::string::npos) << many.out;
}

// A file that cannot be taken gives the same exit status and says the same, whether the command
// line names it or a manifest does.
TEST_F(CliTest, AnInputThatCannotBeTakenFailsAlikeFromTheCommandLineAndAManifest) {
  std::filesystem::create_directories(dir_ / "carpeta");
  for (const std::string& name : {std::string("nada.txt"), std::string("sin/nada.txt"),
                                  std::string("carpeta"), std::string("a.txt/b")}) {
    SCOPED_TRACE(name);
    ToolRun named = RunTool(Make({dir_ / name}));
    WriteFileBytes(dir_ / "lista.txt", name + "\n");
    ToolRun listed = RunTool(Make({"--list", dir_ / "lista.txt"}));
    EXPECT_EQ(named.code, kExitFailed) << named.err;
    EXPECT_EQ(listed.code, named.code) << listed.err;
    const std::string reason = named.err.substr(named.err.rfind(": "));
    EXPECT_NE(listed.err.find("lista.txt:1: " + name + reason), std::string::npos)
        << listed.err << " against " << named.err;
  }
}

// What --from leaves out or takes otherwise than it stands is told, each entry by name.
TEST_F(CliTest, FromWarnsOfEmptyFoldersAndOfLinksTakenAsFiles) {
  const std::string app = dir_ / "app";
  std::filesystem::create_directories(app + "/logs");
  std::filesystem::create_directories(app + "/lib/plugins");
  WriteFileBytes(app + "/lib/motor.so.1", "motor");
  std::error_code no_links;
  std::filesystem::create_symlink("motor.so.1", app + "/lib/motor.so", no_links);
  ToolRun run = RunTool(Make({"--from", app}));
  ASSERT_EQ(run.code, kExitOk) << run.err;
  EXPECT_NE(run.err.find("empaqueta: aviso: --from deja fuera las carpetas sin archivos de " + app +
                         ": lib/plugins/, logs/ ("),
            std::string::npos)
      << run.err;
  if (no_links) return;  // MinGW's library under Wine makes no links
  EXPECT_NE(run.err.find("empaqueta: aviso: --from toma cada enlace de " + app +
                         " como el archivo al que lleva: lib/motor.so -> motor.so.1 ("),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("  lib\\motor.so  (de "), std::string::npos) << run.out;
}

TEST_F(CliTest, ProgressLineOnlyOnATerminal) {
  for (bool terminal : {false, true}) {
    std::ostringstream out;
    std::ostringstream err;
    ToolEnvironment environment;
    environment.terminal = terminal;
    ASSERT_EQ(RunPackagingTool(Make({dir_ / "Año.dat", dir_ / "a.txt"}), out, err, environment),
              kExitOk);
    if (terminal) {
      EXPECT_NE(err.str().find("\r2/2 archivos"), std::string::npos) << err.str();
    } else {
      EXPECT_EQ(err.str(), "");
    }
    // Quiet has no progress line even on a terminal.
    std::ostringstream quiet_out;
    std::ostringstream quiet_err;
    ASSERT_EQ(RunPackagingTool(Make({"-q", dir_ / "a.txt"}), quiet_out, quiet_err, environment),
              kExitOk);
    EXPECT_EQ(quiet_out.str() + quiet_err.str(), "");
  }
}

// The same inputs, dates and SOURCE_DATE_EPOCH give the same bytes whatever the thread count.
TEST_F(CliTest, SourceDateEpochGivesByteIdenticalVolumes) {
  for (int i = 0; i < 6; ++i) {
    WriteFileBytes(
        dir_ / ("f" + std::to_string(i)),
        std::string(700 * i, static_cast<char>('a' + i)) + ReadFileBytes(dir_ / "Año.dat"));
  }
  std::vector<std::vector<std::string>> runs;
  for (const char* threads : {"1", "4"}) {
    ToolEnvironment environment;
    environment.source_date_epoch = "1700000000";  // 14/11/2023 22:13:20 UTC
    const std::string output = dir_ / (std::string("t") + threads + ".exe");
    std::vector<std::string> args = {"make",        "--program", dir_ / "prog", "--output",
                                     output,        "--system",  "Ventas",      "--directory",
                                     "/opt/ventas", "--threads", threads,       "--volume-size",
                                     "4000"};
    for (int i = 0; i < 6; ++i) args.push_back(dir_ / ("f" + std::to_string(i)) + "=010120240000");
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(RunPackagingTool(args, out, err, environment), kExitOk) << err.str();
    Result<PackageLayout> layout = ReadPackageLayout(output);
    ASSERT_TRUE(layout.ok());
    EXPECT_EQ(FormatGeneralDate(layout->volumes[0].trailer.stamp), "14/11/2023 22:13:20");
    std::vector<std::string> volumes;
    for (const PackageVolumeInfo& volume : layout->volumes) {
      volumes.push_back(ReadFileBytes(volume.path));
    }
    runs.push_back(volumes);
  }
  ASSERT_GT(runs[0].size(), 2u);
  EXPECT_TRUE(runs[0] == runs[1]);
}

TEST_F(CliTest, PackingASignedProgramWarnsThatTheSignatureBreaks) {
  WriteFileBytes(dir_ / "prog.exe", MinimalWindowsImage(2001) + InstallerMark());
  ASSERT_TRUE(AppendTestSignature(dir_ / "prog.exe").ok());
  ToolRun run = RunTool({"make", "--program", dir_ / "prog.exe", "--output", dir_ / "upd",
                         "--system", "S", "--directory", "C:\\S", dir_ / "a.txt"});
  EXPECT_EQ(run.code, kExitOk) << run.err;
  EXPECT_NE(run.err.find("está firmado, y el paquete rompe esa firma"), std::string::npos)
      << run.err;
  // The installer made from it is not taken for a signed one: the entry no longer names the end.
  std::ostringstream out;
  ASSERT_TRUE(InspectPackage(dir_ / "upd.exe", out).ok());
  EXPECT_EQ(out.str().find("firmado:"), std::string::npos) << out.str();
}

TEST_F(CliTest, ScratchFolderOfAKilledRunIsRemovedByTheNextRun) {
  // A process number above any the system hands out, and this process's own.
  const std::string dead = dir_ / ".empaqueta-999999999-1";
  const std::string alive = dir_ / (".empaqueta-" + std::to_string(CurrentProcessId()) + "-1");
  for (const std::string& folder : {dead, alive}) {
    std::filesystem::create_directory(folder);
    WriteFileBytes(folder + "/0.part", "viejo");
  }
  ASSERT_EQ(RunTool(Make({dir_ / "a.txt"})).code, kExitOk);
  EXPECT_FALSE(PathExists(dead));
  EXPECT_TRUE(PathExists(alive));
}

// An interruption while the files are compressed leaves nothing: no volume, no scratch folder.
TEST_F(CliTest, InterruptedWriteLeavesNothing) {
  std::vector<PackageFile> files;
  for (int i = 0; i < 8; ++i) {
    const std::string path = dir_ / ("g" + std::to_string(i));
    WriteFileBytes(path, std::string(3 << 20, static_cast<char>(i)));
    files.push_back(PackageFile{"g" + std::to_string(i), 45292.0, path});
  }
  const std::set<std::string> before = Entries(dir_.path());
  PackageOptions options;
  options.system_name = "S";
  options.directory = "/d";
  options.stamp = 45292.0;
  options.threads = 2;
  options.progress = [](const PackProgress& progress) {
    if (progress.files_done >= 2) RequestInterruption();
  };
  Result<WrittenPackage> written = WritePackage(dir_ / "prog", dir_ / "upd.exe", files, options);
  const bool interrupted = InterruptionRequested();
  ClearInterruption();
  ASSERT_TRUE(interrupted);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().description, "interrumpido");
  EXPECT_EQ(Entries(dir_.path()), before);
}

struct PathNameCase {
  const char* name;
  const char* relative;
  const char* expected;
};

class PackagePathNameTest : public testing::TestWithParam<PathNameCase> {};

TEST_P(PackagePathNameTest, PartsJoinedByBackslash) {
  EXPECT_EQ(PackagePathName(GetParam().relative), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackagePathNameTest,
    testing::Values(PathNameCase{"Flat", "a.txt", "a.txt"},
                    PathNameCase{"Slashes", "lib/motor.dll", "lib\\motor.dll"},
                    PathNameCase{"Backslashes", "locales\\es\\m.mo", "locales\\es\\m.mo"},
                    PathNameCase{"Mixed", "datos/plantillas\\x.dot", "datos\\plantillas\\x.dot"},
                    PathNameCase{"DotAndEmptyParts", "./lib//a.so/", "lib\\a.so"},
                    PathNameCase{"FoldedParent", "lib/../b.txt", "b.txt"},
                    // Left for the name rule to refuse, never folded away.
                    PathNameCase{"ClimbsOut", "../x.txt", "..\\x.txt"},
                    PathNameCase{"ClimbsOutAfterFolding", "a/../../x", "..\\x"}),
    [](const testing::TestParamInfo<PathNameCase>& p) { return std::string(p.param.name); });

// The path of `relative` ("/" between parts) inside the tree `root`, spelled as the system
// spells a path it lists.
std::string InTree(const std::string& root, const std::string& relative) {
  return (std::filesystem::path(root) / std::filesystem::path(relative)).make_preferred().string();
}

TEST(FolderTreeTest, TakesTheWholeTreeButHiddenEntriesAndLinksToFolders) {
  TempDir dir;
  const std::string root = dir / "app";
  for (const char* folder :
       {"lib", "locales/es", "vacia", ".git", "logs/viejos/2024", "datos/vacia", "solo_oculto"}) {
    std::filesystem::create_directories(root + "/" + folder);
  }
  for (const char* file : {"a.txt", "lib/motor.dll", "locales/es/m.mo", ".oculto", ".git/config",
                           "lib/.x", "datos/d.dat", "solo_oculto/.x"}) {
    WriteFileBytes(root + "/" + file, "x");
  }
  // Links are left out where the system cannot make them (MinGW's library under Wine).
  std::error_code no_links;
  std::filesystem::create_directory_symlink(root + "/lib", root + "/enlace", no_links);
  if (!no_links) std::filesystem::create_symlink(root + "/a.txt", root + "/b.txt", no_links);
  const bool links = !no_links;

  const FolderTree tree = ReadFolderTree(root);
  EXPECT_EQ(tree.error, "");
  std::vector<std::pair<std::string, std::string>> files;
  for (const TreeFile& file : tree.files) files.emplace_back(file.name, file.path);
  std::vector<std::pair<std::string, std::string>> expected = {
      {"a.txt", InTree(root, "a.txt")},
      {"datos\\d.dat", InTree(root, "datos/d.dat")},
      {"lib\\motor.dll", InTree(root, "lib/motor.dll")},
      {"locales\\es\\m.mo", InTree(root, "locales/es/m.mo")}};
  if (links) expected.insert(expected.begin() + 1, {"b.txt", InTree(root, "b.txt")});
  EXPECT_EQ(files, expected);
  EXPECT_EQ(tree.hidden,
            (std::vector<std::string>{".git/", ".oculto", "lib/.x", "solo_oculto/.x"}));
  // Each folder that the installation will not have, once: logs/ stands for all inside it.
  EXPECT_EQ(tree.empty,
            (std::vector<std::string>{"datos/vacia/", "logs/", "solo_oculto/", "vacia/"}));
  EXPECT_EQ(tree.links, links ? std::vector<std::string>{"b.txt -> " + root + "/a.txt"}
                              : std::vector<std::string>{});
  EXPECT_EQ(tree.refused, links ? std::vector<std::string>{"enlace/"} : std::vector<std::string>{});
  EXPECT_EQ(ReadFolderTree(dir / "nada").error, "no existe");
}

struct ByteCountCase {
  const char* name;
  const char* text;
  std::optional<uint64_t> bytes;  // nothing when refused
};

class ByteCountTest : public testing::TestWithParam<ByteCountCase> {};

TEST_P(ByteCountTest, ParsesOrRefuses) {
  EXPECT_EQ(ParseByteCount(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ByteCountTest,
    testing::Values(
        ByteCountCase{"Bytes", "1457664", 1457664}, ByteCountCase{"BytesWithB", "512B", 512},
        ByteCountCase{"Kilo", "100K", 100000}, ByteCountCase{"KiloLowerCaseWithB", "100kb", 100000},
        ByteCountCase{"Kibi", "2Ki", 2048}, ByteCountCase{"Mega", "100M", 100000000},
        ByteCountCase{"MebiWithB", "1MiB", 1048576}, ByteCountCase{"Giga", "2G", 2000000000},
        ByteCountCase{"Gibi", "2Gi", 2147483648}, ByteCountCase{"Fraction", "1.44M", std::nullopt},
        ByteCountCase{"UnitAlone", "M", std::nullopt},
        ByteCountCase{"UnknownUnit", "10T", std::nullopt},
        ByteCountCase{"BlankBeforeUnit", "10 M", std::nullopt},
        ByteCountCase{"Overflow", "999999999999999999Gi", std::nullopt}),
    [](const testing::TestParamInfo<ByteCountCase>& p) { return std::string(p.param.name); });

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
