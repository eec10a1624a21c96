#include "ui/win32/indented_text.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <string>

#include "ui/control_names.h"
#include "ui/control_table.h"
#include "ui/twips.h"
#include "ui/ubicacion.h"
#include "ui/win32/text.h"
#include "ui/win32/win32_geometry.h"

namespace actualiza {
namespace {

struct FontCase {
  const char* name;
  const wchar_t* face;  // a face the system may give the label, or substitute for a missing one
  int dpi;
};

class IndentedTextTest : public ::testing::TestWithParam<FontCase> {
 protected:
  IndentedTextTest() {
    dc_ = ::CreateCompatibleDC(nullptr);
    LOGFONTW font{};
    font.lfHeight = -static_cast<LONG>(std::lround(8.25 * GetParam().dpi / 72.0));
    font.lfCharSet = DEFAULT_CHARSET;
    std::wstring(GetParam().face).copy(font.lfFaceName, LF_FACESIZE - 1);
    font_ = ::CreateFontIndirectW(&font);
    old_font_ = ::SelectObject(dc_, font_);
    ::GetTextMetricsW(dc_, &metrics_);
  }
  ~IndentedTextTest() override {
    ::SelectObject(dc_, old_font_);
    ::DeleteObject(font_);
    ::DeleteDC(dc_);
  }
  LONG Width(std::wstring_view text) const {
    SIZE extent{};
    ::GetTextExtentPoint32W(dc_, text.data(), static_cast<int>(text.size()), &extent);
    return extent.cx;
  }

  HDC dc_ = nullptr;
  HFONT font_ = nullptr;
  HGDIOBJ old_font_ = nullptr;
  TEXTMETRICW metrics_{};
};

// The welcome text in its label: every line starting with spaces, wrapped or not, keeps the
// spaces' width as its left edge, and the lines follow one another without overlapping.
TEST_P(IndentedTextTest, WelcomeLinesKeepTheirIndentInTheLabel) {
  const ControlSpec* label = FindControl(UbicacionLayout(), control::kDesc);
  ASSERT_NE(label, nullptr);
  RECT bounds = ControlBounds(*label, GetParam().dpi);
  std::wstring shown = ToDisplayText(WelcomeText("Control de inventario de mercancía"));
  auto lines = LayOutIndentedLines(dc_, shown, bounds);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[3].text, L"Se recomienda que salga de todos sus progamas antes de continuar");
  EXPECT_EQ(lines[3].rect.left, bounds.left + Width(std::wstring(28, L' ')));
  EXPECT_EQ(lines[4].rect.left, lines[3].rect.left);
  EXPECT_EQ(lines[6].rect.left, bounds.left);
  EXPECT_EQ(lines[0].rect.top, bounds.top);
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].rect.top, lines[i - 1].rect.bottom);
}

// A line too long for the room after its indent wraps onto further lines that start at the
// indent; a line whose spaces leave no room for a word starts at the label's edge.
TEST_P(IndentedTextTest, WrappedLineStaysUnderItsFirstWord) {
  const std::wstring words = L"Se recomienda que salga de todos sus progamas antes de continuar";
  const LONG indent = Width(std::wstring(28, L' '));
  RECT bounds{5, 7, 5 + indent + Width(words) / 2, 1000};
  auto lines = LayOutIndentedLines(dc_, std::wstring(28, L' ') + words, bounds);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rect.left, bounds.left + indent);
  EXPECT_GE(lines[0].rect.bottom - lines[0].rect.top, 2 * metrics_.tmHeight);

  RECT narrow{0, 0, indent + metrics_.tmAveCharWidth, 1000};
  lines = LayOutIndentedLines(dc_, std::wstring(28, L' ') + words, narrow);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rect.left, 0);
  EXPECT_EQ(lines[0].text, std::wstring(28, L' ') + words);
}

INSTANTIATE_TEST_SUITE_P(FacesAndScales, IndentedTextTest,
                         ::testing::Values(FontCase{"SansAt100", L"MS Sans Serif", 96},
                                           FontCase{"SansAt150", L"MS Sans Serif", 144},
                                           FontCase{"SansAt200", L"MS Sans Serif", 192},
                                           FontCase{"TahomaAt100", L"Tahoma", 96},
                                           FontCase{"TahomaAt150", L"Tahoma", 144},
                                           FontCase{"WideAt100", L"DejaVu Sans", 96},
                                           FontCase{"WideAt200", L"DejaVu Sans", 192},
                                           FontCase{"MissingFaceAt125", L"No Such Face", 120}),
                         [](const ::testing::TestParamInfo<FontCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace actualiza
