#include "ui/frm_message.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "support/scripted_dialogs.h"
#include "ui/control_names.h"
#include "ui/control_table.h"
#include "ui/fake_surface.h"

namespace actualiza {
namespace {

struct DoitCase {
  std::string name;
  // What the user does while the dialog is shown; returns the outcome of the showing.
  std::function<Status(FrmMessage&)> user;
  int answer;
  size_t boxes;
};

void PrintTo(const DoitCase& c, std::ostream* os) { *os << c.name; }

class DoitTest : public ::testing::TestWithParam<DoitCase> {};

TEST_P(DoitTest, AnswersOneOnlyForSi) {
  ScriptedDialogs dialogs;
  FakeSurface surface;
  surface.texts["Label1"] = std::string(FindControl(FrmMessageLayout(), "Label1")->text);
  FrmMessage dialog(dialogs, surface);
  surface.on_show_modal = [&] { return GetParam().user(dialog); };

  EXPECT_EQ(dialog.Doit("Nómina 2"), GetParam().answer);

  EXPECT_EQ(surface.title, "Nómina 2");
  EXPECT_EQ(surface.texts["Label1"],
            "La actualización ha detectado que existe una version anterior del sistema  "
            "Nómina 2, ¿ desea actualizar de la versión anterior a la nueva versión?");
  ASSERT_EQ(dialogs.boxes().size(), GetParam().boxes);
  if (GetParam().boxes > 0) {
    EXPECT_EQ(dialogs.boxes()[0].text, "Se leyó más allá del final del archivo");
    EXPECT_EQ(dialogs.boxes()[0].icon, Icon::kError);
    EXPECT_EQ(dialogs.boxes()[0].buttons, Buttons::kOk);
    EXPECT_EQ(dialogs.boxes()[0].title, std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(FrmMessage, DoitTest,
                         ::testing::Values(DoitCase{"Si",
                                                    [](FrmMessage& d) {
                                                      d.Command1Click(0);
                                                      return OkStatus();
                                                    },
                                                    1, 0},
                                           DoitCase{"No",
                                                    [](FrmMessage& d) {
                                                      d.Command1Click(1);
                                                      return OkStatus();
                                                    },
                                                    0, 0},
                                           DoitCase{"CloseButton",
                                                    [](FrmMessage&) { return OkStatus(); }, 0, 0},
                                           DoitCase{"ShowFails",
                                                    [](FrmMessage&) -> Status {
                                                      return MakeError(OwnError::kShortRead);
                                                    },
                                                    0, 1}),
                         [](const auto& p) { return p.param.name; });

TEST(FrmMessage, ClickClosesTheDialogAndASecondDoitStartsFromNo) {
  ScriptedDialogs dialogs;
  FakeSurface surface;
  FrmMessage dialog(dialogs, surface);
  surface.on_show_modal = [&] {
    dialog.Command1Click(0);
    return OkStatus();
  };
  EXPECT_EQ(dialog.Doit("A"), 1);
  EXPECT_TRUE(surface.closed);
  surface.on_show_modal = [] { return OkStatus(); };
  EXPECT_EQ(dialog.Doit("A"), 0);
}

// The publisher's logo goes where the built-in one is, which stays without it.
TEST(FrmMessage, ShowLogoPutsThePublishersPictureInImage2) {
  ScriptedDialogs dialogs;
  FakeSurface surface;
  FrmMessage dialog(dialogs, surface);
  dialog.ShowLogo("");
  EXPECT_TRUE(surface.pictures.empty());
  dialog.ShowLogo("\x89PNG el logotipo");
  EXPECT_EQ(surface.pictures,
            (std::map<std::string, std::string, std::less<>>{{"Image2", "\x89PNG el logotipo"}}));
}

// Front ends report a click by the button's name.
TEST(FrmMessage, ClickPressesTheButtonOfThatName) {
  struct Case {
    std::string_view button;
    int answer;
    bool closed;
  };
  for (const Case& c : {Case{control::kCommand1Si, 1, true}, Case{control::kCommand1No, 0, true},
                        Case{control::kImage2, 0, false}}) {
    ScriptedDialogs dialogs;
    FakeSurface surface;
    FrmMessage dialog(dialogs, surface);
    surface.on_show_modal = [&] {
      dialog.Click(c.button);
      return OkStatus();
    };
    EXPECT_EQ(dialog.Doit("A"), c.answer) << c.button;
    EXPECT_EQ(surface.closed, c.closed) << c.button;
  }
}

}  // namespace
}  // namespace actualiza
