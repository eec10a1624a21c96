#include "ui/control_table.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ui/control_names.h"

// The tables name only what differs from a control's defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace actualiza {
namespace {

using Names = std::vector<std::string_view>;

struct KeyboardCase {
  const char* name;
  const WindowSpec& (*layout)();
  Names tab_order;
  std::string_view initial_focus;
};

void PrintTo(const KeyboardCase& c, std::ostream* os) { *os << c.name; }

class KeyboardTest : public ::testing::TestWithParam<KeyboardCase> {};

// Both front ends move the focus through this order and open the window with the focus on its
// first control.
TEST_P(KeyboardTest, TabOrderAndInitialFocusFollowTheTable) {
  const WindowSpec& layout = GetParam().layout();
  EXPECT_EQ(TabOrder(layout), GetParam().tab_order);
  EXPECT_EQ(InitialFocus(layout), GetParam().initial_focus);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, KeyboardTest,
    ::testing::Values(
        // The numbered controls by their index, then the check box, which has none.
        KeyboardCase{"Ubicacion",
                     UbicacionLayout,
                     {control::kAceptar, control::kSalida, control::kTxtFiles, control::kDestino,
                      control::kCambiar, control::kCheck1},
                     control::kAceptar},
        // Label1 holds index 0, but a label never takes the focus.
        KeyboardCase{"FrmMessage",
                     FrmMessageLayout,
                     {control::kCommand1Si, control::kCommand1No},
                     control::kCommand1Si},
        KeyboardCase{"Presentacion", PresentacionLayout, {}, {}}),
    [](const auto& p) { return std::string(p.param.name); });

// A table whose indexes are out of the table's order, with a control that has none.
TEST(TabOrder, SortsByIndexAndAppendsTheUnnumberedControlsInTableOrder) {
  const ControlSpec controls[] = {
      {.kind = ControlKind::kPushButton, .name = "b", .tab_index = 2},
      {.kind = ControlKind::kCheckBox, .name = "c"},
      {.kind = ControlKind::kTextBox, .name = "t", .tab_index = 0},
      {.kind = ControlKind::kLabel, .name = "l", .tab_index = 1},
      {.kind = ControlKind::kPage, .name = "p"},
      {.kind = ControlKind::kPushButton, .name = "d"},
  };
  const WindowSpec window{.name = "w", .controls = controls};
  EXPECT_EQ(TabOrder(window), (Names{"t", "b", "c", "d"}));
  EXPECT_EQ(InitialFocus(window), "t");
}

}  // namespace
}  // namespace actualiza
