// A file that cannot be replaced because a program holds it: the message names the programs the
// system reports, on a line of their own, and is the plain one when the system names no one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_holders.h"
#include "update/run_fixture.h"

namespace actualiza {
namespace {

struct HolderCase {
  const char* name;
  std::vector<std::string> holders;
  const char* holder_line;  // empty: no such line
};

class InUseTest : public RunTest, public testing::WithParamInterface<HolderCase> {};

TEST_P(InUseTest, TheMessageNamesTheProgramsThatHoldTheFile) {
  Make({F("facturas.dat", "nuevo"), F("otro.dat", "otro")});
  const std::string held = JoinPath(target_, "facturas.dat");
  WriteFileBytes(held, "viejo");
  std::vector<std::string> asked;
  ScopedFileHolders lookup([&](const std::string& path) {
    asked.push_back(path);
    return path == held ? GetParam().holders : std::vector<std::string>();
  });
  // The first rename is the held file's, refused as a file in use is.
  fs_.AddRule({FsOp::kRename, 1, ErrorKind::kAccess, FaultFileSystem::Repeat::kOnce});

  ASSERT_EQ(Run().result, RunResult::kFinishedWithErrors);

  std::string line = GetParam().holder_line;
  if (!line.empty()) line = "\r" + line;
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                            "Error al tratar de actualizar: facturas.dat esta siendo usado por "
                            "otra persona o programa" +
                            line +
                            "\rFavor de cerrar las todas las aplicaciones de Sistema antes de "
                            "ejecutar la actualización"});
  EXPECT_EQ(asked, std::vector<std::string>{held});
  EXPECT_EQ(ReadFileBytes(held), "viejo");
  EXPECT_EQ(ReadFileBytes(JoinPath(target_, "otro.dat")), "otro");
}

INSTANTIATE_TEST_SUITE_P(
    Holders, InUseTest,
    testing::Values(
        HolderCase{"OneProgram", {"Facturación (facturas.exe)"},
                   "Lo está usando: Facturación (facturas.exe)"},
        HolderCase{"TwoPrograms", {"Facturación (facturas.exe)", "Excel (excel.exe)"},
                   "Lo están usando: Facturación (facturas.exe) y Excel (excel.exe)"},
        HolderCase{"NobodyNamed", {}, ""}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace actualiza
