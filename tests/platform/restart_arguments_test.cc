// The command line by which the program, restarted as administrator, is told the folder and the
// answer given before: what is made reads back the same, and nothing else is taken for it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/folder_access.h"

namespace actualiza {
namespace {

TEST(RestartArgumentsTest, ReadBackAsMade) {
  for (const RestartRequest& request :
       {RestartRequest{"C:\\Archivos de programa\\Año 2024\\", false},
        RestartRequest{"C:\\Nómina", true},
        RestartRequest{kPreviousVersionAcceptedArgument, true}}) {
    EXPECT_EQ(ParseRestartArguments(RestartArguments(request)), request) << request.folder;
  }
  EXPECT_EQ(RestartArguments({"C:\\Nómina", true}),
            (std::vector<std::string>{"--reiniciado-como-administrador", "C:\\Nómina",
                                      "--version-anterior-aceptada"}));
}

struct RefusedCase {
  const char* name;
  std::vector<std::string> arguments;
};

class RestartArgumentsRefusedTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(RestartArgumentsRefusedTest, IsNoRestart) {
  EXPECT_EQ(ParseRestartArguments(GetParam().arguments), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, RestartArgumentsRefusedTest,
    testing::Values(RefusedCase{"None", {}},
                    RefusedCase{"MarkAlone", {"--reiniciado-como-administrador"}},
                    RefusedCase{"EmptyFolder", {"--reiniciado-como-administrador", ""}},
                    RefusedCase{"OtherFirst", {"--help", "C:\\Nómina"}},
                    RefusedCase{"AnswerWithoutMark", {"--version-anterior-aceptada", "C:\\Nómina"}},
                    RefusedCase{"OtherThird",
                                {"--reiniciado-como-administrador", "C:\\Nómina", "--sí"}},
                    RefusedCase{"AnswerTwice",
                                {"--reiniciado-como-administrador", "C:\\Nómina",
                                 "--version-anterior-aceptada", "--version-anterior-aceptada"}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace actualiza
