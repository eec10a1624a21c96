// The line that names the programs holding a file: the verb agrees with how many are named, and
// the list stays short however many the system reports.
#include "update/in_use_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace actualiza {
namespace {

struct HolderLineCase {
  const char* name;
  std::vector<std::string> holders;
  const char* line;  // the holders' line, between the first and the last line of the message
};

class InUseMessageTest : public testing::TestWithParam<HolderLineCase> {};

TEST_P(InUseMessageTest, NamesAFewProgramsAndCountsTheRest) {
  const HolderLineCase& c = GetParam();
  EXPECT_EQ(InUseMessage("datos\\nomina.dll", "Nómina", c.holders),
            std::string("Error al tratar de actualizar: datos\\nomina.dll esta siendo usado por "
                        "otra persona o programa\r") +
                c.line +
                "\rFavor de cerrar las todas las aplicaciones de Nómina antes de ejecutar la "
                "actualización");
}

INSTANTIATE_TEST_SUITE_P(
    Holders, InUseMessageTest,
    testing::Values(
        HolderLineCase{"One", {"Nómina (nomina.exe)"}, "Lo está usando: Nómina (nomina.exe)"},
        HolderLineCase{"Two", {"Nómina", "Excel"}, "Lo están usando: Nómina y Excel"},
        HolderLineCase{
            "Three", {"Nómina", "Excel", "Word"}, "Lo están usando: Nómina, Excel y Word"},
        HolderLineCase{"FourCountsOne",
                       {"Nómina", "Excel", "Word", "Outlook"},
                       "Lo están usando: Nómina, Excel, Word y 1 más"},
        HolderLineCase{"ManyCountsTheRest", std::vector<std::string>(40, "Servicio (svchost.exe)"),
                       "Lo están usando: Servicio (svchost.exe), Servicio (svchost.exe), "
                       "Servicio (svchost.exe) y 37 más"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(InUseMessageTest, WithoutHoldersIsThePlainMessage) {
  EXPECT_EQ(InUseMessage("a.dll", "Nómina", {}),
            "Error al tratar de actualizar: a.dll esta siendo usado por otra persona o "
            "programa\rFavor de cerrar las todas las aplicaciones de Nómina antes de ejecutar la "
            "actualización");
}

}  // namespace
}  // namespace actualiza
