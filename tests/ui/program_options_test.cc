// The command line of the program: answered only by a program without a package behind it.

#include "ui/program_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "package/package_format.h"
#include "support/temp_dir.h"

namespace actualiza {
namespace {

struct OptionsCase {
  const char* name;
  std::vector<std::string> arguments;
  bool carries_package;
  std::optional<int> status;
  const char* output;  // a part of what is written
};

class CommandLineTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(CommandLineTest, AnsweredOnlyWithoutAPackage) {
  const OptionsCase& c = GetParam();
  std::ostringstream out;
  EXPECT_EQ(AnswerCommandLine(c.arguments, c.carries_package, out), c.status);
  EXPECT_NE(out.str().find(c.output), std::string::npos) << out.str();
  if (!c.status) {
    EXPECT_EQ(out.str(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(OptionsCase{"Version", {"--version"}, false, 0, "actualiza 1."},
                      OptionsCase{"Help", {"--help"}, false, 0, "Uso: actualiza"},
                      OptionsCase{"NoArguments", {}, false, std::nullopt, ""},
                      OptionsCase{"Unknown", {"--instalar"}, false, std::nullopt, ""},
                      OptionsCase{"TwoArguments", {"--help", "--version"}, false, std::nullopt, ""},
                      OptionsCase{"PackageIgnoresVersion", {"--version"}, true, std::nullopt, ""},
                      OptionsCase{"PackageIgnoresHelp", {"--help"}, true, std::nullopt, ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CarriesPackageTest, TellsAProgramWithAPackageFromOneWithout) {
  TempDir dir;
  const std::string image(100, 'x');
  WriteFileBytes(dir / "con-paquete", image + EncodeTrailer(101, 45000.0, PackageSignature));
  WriteFileBytes(dir / "sin", image + EncodeTrailer(101, 45000.0, "otra firma de 25 bytes..."));
  WriteFileBytes(dir / "corto", "x");
  EXPECT_TRUE(CarriesPackage(SystemFileSystem(), dir / "con-paquete"));
  EXPECT_FALSE(CarriesPackage(SystemFileSystem(), dir / "sin"));
  EXPECT_FALSE(CarriesPackage(SystemFileSystem(), dir / "corto"));
  EXPECT_FALSE(CarriesPackage(SystemFileSystem(), dir / "ninguno"));
}

}  // namespace
}  // namespace actualiza
