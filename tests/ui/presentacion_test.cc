#include "ui/presentacion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/scripted_dialogs.h"
#include "ui/fake_surface.h"
#include "ui/twips.h"

namespace actualiza {
namespace {

struct Box {
  int left, top, right, bottom;
  Rgb color;
};

struct Text {
  int x, y;
  Rgb color;
  std::string text;
  bool operator==(const Text&) const = default;
};

class RecordingCanvas final : public BackdropCanvas {
 public:
  std::vector<Box> boxes;
  std::vector<Text> texts;
  void FillBox(int left, int top, int right, int bottom, Rgb color) override {
    boxes.push_back({left, top, right, bottom, color});
  }
  void DrawText(int x, int y, Rgb color, const std::string& text) override {
    texts.push_back({x, y, color, text});
  }
};

struct GradientCase {
  std::string name;
  double width;
  double height;
  size_t boxes;
  int last_top;  // row i of the last box
  int last_blue;
};

void PrintTo(const GradientCase& c, std::ostream* os) { *os << c.name; }

class GradientTest : public ::testing::TestWithParam<GradientCase> {};

TEST_P(GradientTest, BoxesCoverTheClientAreaFromBlueToBlack) {
  const GradientCase& c = GetParam();
  RecordingCanvas canvas;
  PaintBackdrop(canvas, c.width, c.height, "Actualización de X");

  ASSERT_EQ(canvas.boxes.size(), c.boxes);
  const Box& first = canvas.boxes.front();
  EXPECT_EQ(first.left, -1);
  EXPECT_EQ(first.top, -1);
  EXPECT_EQ(first.bottom, 2);
  EXPECT_EQ(first.color, (Rgb{0, 0, 255}));
  const Box& last = canvas.boxes.back();
  EXPECT_EQ(last.top, c.last_top - 1);
  EXPECT_EQ(last.bottom, c.last_top + 2);
  EXPECT_EQ(last.color, (Rgb{0, 0, c.last_blue}));
  int width = static_cast<int>(std::nearbyint(c.width));
  for (size_t k = 0; k < canvas.boxes.size(); ++k) {
    const Box& box = canvas.boxes[k];
    EXPECT_EQ(box.right, width);
    EXPECT_EQ(box.top, static_cast<int>(2 * k) - 1);
    if (k > 0) {
      EXPECT_LE(box.color.blue, canvas.boxes[k - 1].color.blue);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PaintBackdrop, GradientTest,
                         ::testing::Values(GradientCase{"Height600", 800, 600, 301, 600, 0},
                                           GradientCase{"OddHeight", 1024, 601, 301, 600, 0},
                                           GradientCase{"FractionalSizeRoundsHalfToEven", 799.5,
                                                        600.5, 301, 600, 0},
                                           GradientCase{"Small", 10, 4, 3, 4, 0}),
                         [](const auto& p) { return p.param.name; });

TEST(PaintBackdrop, StepIsSinglePrecisionAndTitleIsShadowed) {
  RecordingCanvas canvas;
  PaintBackdrop(canvas, 800, 600, "Actualización de Nómina");
  // 255 - 0.85 and 255 - 1.7 rounded.
  EXPECT_EQ(canvas.boxes[1].color.blue, 254);
  EXPECT_EQ(canvas.boxes[2].color.blue, 253);
  // A half rounds to even: 255 - 10 * 0.85 = 246.5.
  EXPECT_EQ(canvas.boxes[10].color.blue, 246);
  EXPECT_EQ(canvas.texts, (std::vector<Text>{{8, 8, kBlack, "Actualización de Nómina"},
                                             {4, 4, kBrightWhite, "Actualización de Nómina"}}));
}

struct ResizeCase {
  std::string name;
  int outer_width_pixels;
  double points;
};

void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.name; }

class ResizeTest : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(ResizeTest, LabelsGrowOnWideWindows) {
  ScriptedDialogs dialogs;
  FakeSurface surface;
  Presentacion window(dialogs, surface);
  window.Resize(PixelsToTwips(GetParam().outer_width_pixels));
  EXPECT_EQ(surface.font_points["lblFrente"], GetParam().points);
  EXPECT_EQ(surface.font_points["lblSombra"], GetParam().points);
}

INSTANTIATE_TEST_SUITE_P(Presentacion, ResizeTest,
                         ::testing::Values(ResizeCase{"Narrow", 800, 24},
                                           ResizeCase{"Exactly1000", 1000, 24},
                                           ResizeCase{"Width1001", 1001, 28},
                                           ResizeCase{"Wide", 1920, 28}),
                         [](const auto& p) { return p.param.name; });

TEST(Presentacion, TextsAndUnload) {
  ScriptedDialogs dialogs;
  FakeSurface surface;
  Presentacion window(dialogs, surface);
  window.SetTitleLabels("Actualización de Nómina");
  window.SetCaption("Actualización de Nómina");
  EXPECT_EQ(surface.texts["lblFrente"], "Actualización de Nómina");
  EXPECT_EQ(surface.texts["lblSombra"], "Actualización de Nómina");
  EXPECT_EQ(surface.title, "Actualización de Nómina");

  RecordingCanvas canvas;
  window.Paint(canvas, 100, 100);
  ASSERT_EQ(canvas.texts.size(), 2u);
  EXPECT_EQ(canvas.texts[0].text, "Actualización de Nómina");

  EXPECT_THROW(window.Unload(), ProgramEnded);
  EXPECT_EQ(dialogs.ended(), ExitStatus::kEndedBySystem);
}

TEST(Twips, FifteenTwipsMakeOnePixelAtStandardDpi) {
  EXPECT_EQ(TwipsToPixels(15), 1);
  EXPECT_EQ(TwipsToPixels(6390), 426);
  EXPECT_EQ(TwipsToPixels(4335), 289);
  EXPECT_EQ(TwipsToPixels(60), 4);
  EXPECT_EQ(TwipsToPixels(8), 1);  // rounded to the nearest pixel
  EXPECT_EQ(TwipsToPixels(1440, 120), 120);
  EXPECT_EQ(PixelsToTwips(1000), 15000);
}

}  // namespace
}  // namespace actualiza
