#include <gtest/gtest.h>
// The common controls' header needs the system's before it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <cmath>
#include <string>
#include <vector>

#include "core/run_leftovers.h"
#include "core/temp_file.h"
#include "platform/folder.h"
#include "support/run_writes.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "ui/control_table.h"
#include "ui/twips.h"
#include "ui/win32/frm_message_window.h"
#include "ui/win32/logo.h"
#include "ui/win32/message_loop.h"
#include "ui/win32/presentacion_window.h"
#include "ui/win32/text.h"
#include "ui/win32/ubicacion_window.h"
#include "ui/win32/win32_dialog_services.h"
#include "ui/win32/win32_startup_windows.h"
#include "ui/win32/window_guard.h"
#include "ui_win32/later.h"

namespace actualiza {
namespace {

std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Whether `upper` lies in front of `lower` among their siblings.
bool InFront(HWND upper, HWND lower) {
  for (HWND below = ::GetWindow(upper, GW_HWNDNEXT); below != nullptr;
       below = ::GetWindow(below, GW_HWNDNEXT)) {
    if (below == lower) return true;
  }
  return false;
}

// A child window's rectangle in its parent's client coordinates.
RECT ChildRect(HWND child) {
  RECT rect;
  ::GetWindowRect(child, &rect);
  ::MapWindowPoints(nullptr, ::GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Handles the messages a key press posted, as the window's modal loop would.
void DeliverKey(WPARAM key) {
  PressKey(key);
  PumpPendingMessages();
}

// The location window over real Win32 controls, shown but not modal, so that a test can drive it.
class UbicacionWindowTest : public ::testing::Test {
 protected:
  UbicacionWindowTest() {
    state_.SystemName = "Nómina";
    state_.TargetDir = dir_.path();
    state_.ProgramFile = "nomina.exe";
    window_.emplace(
        state_, dialogs_, SystemFileSystem(),
        [](ProgressView&) -> Result<RunResult> { return RunResult::kFinished; }, nullptr);
    EXPECT_TRUE(window_->behaviour().Load().ok());
    ::ShowWindow(window_->window(), SW_SHOW);
    ::SetForegroundWindow(window_->window());
    PumpPendingMessages();
  }
  ~UbicacionWindowTest() override { TakeProgramEnd(); }

  TempDir dir_;
  UpdateState state_;
  ScriptedDialogs dialogs_;
  std::optional<Win32UbicacionWindow> window_;
};

struct TextCase {
  const char* name;
  const char* control;
  std::string text;
  std::wstring shown;  // the window text; empty for controls painted without a window
};

class ControlTextTest : public UbicacionWindowTest,
                        public ::testing::WithParamInterface<TextCase> {};

// Texts come back exactly as set, accents and line breaks included, and the windows show them
// with CR LF line breaks.
TEST_P(ControlTextTest, RoundTripsAndShowsCrLf) {
  const TextCase& c = GetParam();
  window_->SetText(c.control, c.text);
  EXPECT_EQ(window_->Text(c.control), c.text);
  if (HWND control = window_->Control(c.control)) {
    EXPECT_EQ(WindowText(control), c.shown);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Controls, ControlTextTest,
    ::testing::Values(TextCase{"LabelWithLoneCr", "Descripcion", "Analizando:\rC:\\Año\\nómina.exe",
                               L""},
                      TextCase{"ListWithCrLfAndLoneCr", "txtFIles", "uno.dll\r\ndós.exe\rtrés",
                               L"uno.dll\r\nd\u00f3s.exe\r\ntr\u00e9s"},
                      TextCase{"TextBoxWithAccents", "Destino", "C:\\Archivos de programa\\Nómina",
                               L"C:\\Archivos de programa\\N\u00f3mina"},
                      TextCase{"ButtonCaption", "Salida", "Finalizar", L"Finalizar"}),
    [](const ::testing::TestParamInfo<TextCase>& p) { return std::string(p.param.name); });

// Handles this thread's messages for `milliseconds`, timers included, as the run's pumping does.
void PumpFor(DWORD milliseconds) {
  const ULONGLONG end = ::GetTickCount64() + milliseconds;
  while (::GetTickCount64() < end) {
    PumpPendingMessages();
    ::Sleep(5);
  }
  PumpPendingMessages();
}

// The list grows at its end: what the program reads back is what it appended at once, the box
// shows it with CR LF at the next frame, as the bar shows its value, and the caret goes where the
// program puts it, counted in the box's own units.
TEST_F(UbicacionWindowTest, ListAppendsAtItsFrameAndPlacesTheCaret) {
  window_->SetText("txtFIles", "año.dll\r");
  window_->SetMaximum("Progreso", 10);
  window_->AppendText("txtFIles", "\nnómina.exe\r\n");
  window_->AppendText("txtFIles", "2 archivo(s) actualizado(s)..");
  window_->MoveCaretToEnd("txtFIles");
  window_->SetValue("Progreso", 2);
  EXPECT_EQ(window_->Text("txtFIles"), "año.dll\r\nnómina.exe\r\n2 archivo(s) actualizado(s)..");
  HWND list = window_->Control("txtFIles");
  HWND bar = window_->Control("Progreso");
  // Kept back until the frame: the writes of one file do not each repaint the window.
  EXPECT_EQ(WindowText(list), L"a\u00f1o.dll\r\n");
  EXPECT_EQ(::SendMessageW(bar, PBM_GETPOS, 0, 0), 0);

  PumpFor(3 * static_cast<DWORD>(kFrameInterval.count()));
  EXPECT_EQ(WindowText(list), L"a\u00f1o.dll\r\nn\u00f3mina.exe\r\n2 archivo(s) actualizado(s)..");
  EXPECT_EQ(::SendMessageW(bar, PBM_GETPOS, 0, 0), 2);
  DWORD start = 0, end = 0;
  ::SendMessageW(list, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, static_cast<DWORD>(::GetWindowTextLengthW(list)));

  // Byte 9 of the text is the start of "nómina.exe": "año.dll" is 8 bytes, CR LF 2 more... as
  // the box counts, "año.dll" is 7 units and CR LF 2. A caret placed in the text shows the lines
  // kept back first.
  window_->AppendText("txtFIles", "\r\nfin");
  window_->SetCaret("txtFIles", 10);
  ::SendMessageW(list, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 9u);
  EXPECT_EQ(WindowText(list),
            L"a\u00f1o.dll\r\nn\u00f3mina.exe\r\n2 archivo(s) actualizado(s)..\r\nfin");
}

// The pages are stacked windows: the welcome page covers the others at load, and bringing one to
// the front puts it before both of the others.
TEST_F(UbicacionWindowTest, PagesComeToTheFront) {
  HWND welcome = window_->Control("Frame2");
  HWND progress = window_->Control("Frame1");
  HWND finish = window_->Control("Frame3");
  EXPECT_TRUE(InFront(welcome, progress));
  EXPECT_TRUE(InFront(welcome, finish));

  window_->BringToFront("Frame1");
  EXPECT_TRUE(InFront(progress, welcome));
  EXPECT_TRUE(InFront(progress, finish));
  window_->BringToFront("Frame3");
  EXPECT_TRUE(InFront(finish, progress));
}

struct GeometryCase {
  const char* name;
  const char* control;
  int left, top, width, height;  // twips, relative to the container
};

class GeometryTest : public UbicacionWindowTest,
                     public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(GeometryTest, ControlsSitWhereTheLayoutPutsThem) {
  const GeometryCase& c = GetParam();
  const int dpi = window_->dpi();
  RECT rect = ChildRect(window_->Control(c.control));
  EXPECT_EQ(rect.left, TwipsToPixels(c.left, dpi));
  EXPECT_EQ(rect.top, TwipsToPixels(c.top, dpi));
  EXPECT_EQ(rect.right - rect.left, TwipsToPixels(c.width, dpi));
  EXPECT_EQ(rect.bottom - rect.top, TwipsToPixels(c.height, dpi));
}

INSTANTIATE_TEST_SUITE_P(
    Layout, GeometryTest,
    ::testing::Values(GeometryCase{"ButtonInClientArea", "Aceptar", 3090, 3780, 1365, 375},
                      GeometryCase{"ListInProgressPage", "txtFIles", 90, 210, 6045, 1665},
                      GeometryCase{"TextBoxInFramedGroup", "Destino", 120, 270, 4095, 315},
                      GeometryCase{"FinishPage", "Frame3", 150, 2010, 6075, 1305}),
    [](const ::testing::TestParamInfo<GeometryCase>& p) { return std::string(p.param.name); });

TEST_F(UbicacionWindowTest, ClientAreaHasTheLayoutsSize) {
  RECT client;
  ::GetClientRect(window_->window(), &client);
  EXPECT_EQ(client.right, TwipsToPixels(6390, window_->dpi()));
  EXPECT_EQ(client.bottom, TwipsToPixels(4335, window_->dpi()));
  EXPECT_EQ(WindowText(window_->window()), L"Actualizaci\u00f3n de N\u00f3mina");
}

struct ScaleCase {
  const char* name;
  int dpi;
};

class ScaleTest : public UbicacionWindowTest, public ::testing::WithParamInterface<ScaleCase> {
 protected:
  // Sends what the system sends when the window is moved to a screen of `dpi`: the scale and a
  // window rectangle whose client area is the layout's at that scale. Wine never sends it itself.
  void MoveToScreenOf(int dpi) {
    HWND window = window_->window();
    RECT outer{0, 0, TwipsToPixels(6390, dpi), TwipsToPixels(4335, dpi)};
    ::AdjustWindowRectEx(&outer, static_cast<DWORD>(::GetWindowLongW(window, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongW(window, GWL_EXSTYLE)));
    ::OffsetRect(&outer, 40 - outer.left, 30 - outer.top);
    ::SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&outer));
    PumpPendingMessages();
  }
  // Checks that the window, its controls and their fonts have the layout's geometry at `dpi`.
  void ExpectLayoutAt(int dpi) {
    EXPECT_EQ(window_->dpi(), dpi);
    RECT client;
    ::GetClientRect(window_->window(), &client);
    EXPECT_EQ(client.right, TwipsToPixels(6390, dpi));
    EXPECT_EQ(client.bottom, TwipsToPixels(4335, dpi));
    RECT button = ChildRect(window_->Control("Aceptar"));
    EXPECT_EQ(button.left, TwipsToPixels(3090, dpi));
    EXPECT_EQ(button.top, TwipsToPixels(3780, dpi));
    EXPECT_EQ(button.right - button.left, TwipsToPixels(1365, dpi));
    RECT box = ChildRect(window_->Control("Destino"));
    EXPECT_EQ(box.right - box.left, TwipsToPixels(4095, dpi));
    EXPECT_EQ(box.bottom - box.top, TwipsToPixels(315, dpi));
    const ControlSpec* spec = FindControl(UbicacionLayout(), "Aceptar");
    ASSERT_NE(spec, nullptr);
    auto font =
        reinterpret_cast<HFONT>(::SendMessageW(window_->Control("Aceptar"), WM_GETFONT, 0, 0));
    LOGFONTW shown{};
    ASSERT_NE(::GetObjectW(font, sizeof(shown), &shown), 0);
    EXPECT_EQ(shown.lfHeight, -std::lround(spec->font.points * dpi / 72.0));
    // As drawn, too: a face made of bitmaps has no size for most scales.
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, font);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    EXPECT_NEAR(metrics.tmHeight - metrics.tmInternalLeading, -shown.lfHeight, 1);
  }
};

// Moved to a screen of another scale, the window takes the rectangle the system suggests and its
// controls and fonts the layout's geometry at that scale; moved back, it is as it opened.
TEST_P(ScaleTest, MovedToAnotherScreenKeepsTheLayoutsGeometry) {
  const int opened = window_->dpi();
  MoveToScreenOf(GetParam().dpi);
  ExpectLayoutAt(GetParam().dpi);
  MoveToScreenOf(opened);
  ExpectLayoutAt(opened);
}

INSTANTIATE_TEST_SUITE_P(Screens, ScaleTest,
                         ::testing::Values(ScaleCase{"At125", 120}, ScaleCase{"At150", 144},
                                           ScaleCase{"At200", 192}),
                         [](const ::testing::TestParamInfo<ScaleCase>& p) {
                           return std::string(p.param.name);
                         });

// Tab follows the layout's order, not the stacking order; Enter in the text box presses the
// default button; Esc presses Salir.
TEST_F(UbicacionWindowTest, KeysFollowTheLayout) {
  window_->SetFocus("Aceptar");
  std::vector<HWND> visited;
  for (int i = 0; i < 6; ++i) {
    DeliverKey(VK_TAB);
    visited.push_back(::GetFocus());
  }
  EXPECT_EQ(visited, (std::vector<HWND>{window_->Control("Salida"), window_->Control("txtFIles"),
                                        window_->Control("Destino"), window_->Control("Cambiar"),
                                        window_->Control("Check1"), window_->Control("Aceptar")}));

  window_->SetText("Destino", dir_ / "falta");
  window_->SetFocus("Destino");
  DeliverKey(VK_RETURN);
  ASSERT_EQ(dialogs_.boxes().size(), 1u);
  EXPECT_EQ(dialogs_.boxes()[0].text, "No existe el directorio:\r" + (dir_ / "falta"));

  dialogs_.Answer(Answer::kNo);
  DeliverKey(VK_ESCAPE);
  ASSERT_EQ(dialogs_.boxes().size(), 2u);
  EXPECT_EQ(dialogs_.boxes()[1].icon, Icon::kQuestion);
  EXPECT_TRUE(::IsWindowVisible(window_->window()));
}

// Alt with the underlined letter presses the button; once the run has returned, Enter does
// nothing and Esc ends the program.
TEST_F(UbicacionWindowTest, AccessKeysAndTheFinishedWindow) {
  WriteFileBytes(dir_ / "nomina.exe", "x");
  window_->SetText("Destino", dir_.path());
  ::PostMessageW(window_->window(), WM_SYSCHAR, L'c', 1 << 29);
  PumpPendingMessages();
  ASSERT_TRUE(window_->behaviour().Finished());
  EXPECT_EQ(window_->Text("Salida"), "Finalizar");
  EXPECT_FALSE(::IsWindowEnabled(window_->Control("Aceptar")));
  // Continuar had the focus; the list takes it, so that the keys still reach the window and
  // Enter does not press "Finalizar".
  EXPECT_EQ(::GetFocus(), window_->Control("txtFIles"));

  DeliverKey(VK_RETURN);
  EXPECT_FALSE(ProgramEndPending());
  DeliverKey(VK_ESCAPE);
  EXPECT_EQ(TakeProgramEnd(), ExitStatus::kSuccess);
}

// A run that writes for every file: its last state, every line in order, is in the controls as
// soon as the run has returned, whether a frame came since or not.
TEST_F(UbicacionWindowTest, RunShowsItsLastStateWhenItReturns) {
  WriteFileBytes(dir_ / "nomina.exe", "x");
  constexpr int kFiles = 200;
  std::wstring expected;
  window_.reset();
  window_.emplace(
      state_, dialogs_, SystemFileSystem(),
      [&](ProgressView& view) -> Result<RunResult> {
        view.SetProgresoMax(kFiles + 1);
        for (const std::string& name : WriteAsARunDoes(view, kFiles, PumpPendingMessages)) {
          expected += ToWideText(name) + L"\r\n";
        }
        return RunResult::kFinished;
      },
      nullptr);
  ASSERT_TRUE(window_->behaviour().Load().ok());
  ::ShowWindow(window_->window(), SW_SHOW);
  ::SetForegroundWindow(window_->window());
  window_->SetText("Destino", dir_.path());
  ::PostMessageW(window_->window(), WM_SYSCHAR, L'c', 1 << 29);
  PumpPendingMessages();
  ASSERT_TRUE(window_->behaviour().Finished());

  EXPECT_EQ(WindowText(window_->Control("txtFIles")), expected);
  EXPECT_EQ(::SendMessageW(window_->Control("Progreso"), PBM_GETPOS, 0, 0), kFiles);
  EXPECT_EQ(window_->Text("Descripcion"), "Descomprimiendo:\rarchivo199.dll");
}

enum class Page { kWelcome, kRunning, kFinished, kFrmMessage };

enum class Effect {
  kNothing,
  kStartsTheRun,
  kAsksToLeave,
  kChoosesAFolder,
  kEndsTheProgram,
  kAnswersSi,
  kAnswersNo,
};

const char* EffectName(Effect effect) {
  switch (effect) {
    case Effect::kNothing:
      return "nothing";
    case Effect::kStartsTheRun:
      return "starts the run";
    case Effect::kAsksToLeave:
      return "asks whether to leave";
    case Effect::kChoosesAFolder:
      return "opens the folder chooser";
    case Effect::kEndsTheProgram:
      return "ends the program";
    case Effect::kAnswersSi:
      return "answers Si";
    case Effect::kAnswersNo:
      return "answers No";
  }
  return "?";
}

struct EnterCase {
  const char* name;
  Page page;
  // The control given the focus before Enter; empty to leave it where the window put it.
  const char* focus;
  Effect effect;
};

void PrintTo(const EnterCase& c, std::ostream* os) { *os << c.name; }

// What the Enter key does, for each control that can hold the focus, on each page of the
// location window and in the previous-version question: Enter presses the push button that has
// the focus; any other control passes it on to the default button, "&Continuar", which does
// nothing once disabled.
class EnterKeyTest : public ::testing::TestWithParam<EnterCase> {
 protected:
  EnterKeyTest() {
    WriteFileBytes(dir_ / "nomina.exe", "x");
    state_.SystemName = "Nómina";
    state_.TargetDir = dir_.path();
    state_.ProgramFile = "nomina.exe";
  }
  ~EnterKeyTest() override { TakeProgramEnd(); }

  Effect PressEnter(Win32UbicacionWindow& window) {
    const EnterCase& c = GetParam();
    if (*c.focus != '\0') {
      window.SetFocus(c.focus);
      EXPECT_EQ(::GetFocus(), window.Control(c.focus)) << c.focus << " cannot take the focus";
    }
    const int runs = runs_;
    const size_t boxes = dialogs_.boxes().size();
    const size_t browses = dialogs_.browse_titles().size();
    dialogs_.Answer(Answer::kNo);
    DeliverKey(VK_RETURN);
    if (TakeProgramEnd().has_value()) return Effect::kEndsTheProgram;
    if (runs_ != runs) return Effect::kStartsTheRun;
    if (dialogs_.browse_titles().size() != browses) return Effect::kChoosesAFolder;
    if (dialogs_.boxes().size() != boxes) return Effect::kAsksToLeave;
    return Effect::kNothing;
  }

  TempDir dir_;
  UpdateState state_;
  ScriptedDialogs dialogs_;
  int runs_ = 0;
};

TEST_P(EnterKeyTest, PressesTheFocusedButtonElseTheDefault) {
  const EnterCase& c = GetParam();
  std::optional<Effect> effect;

  if (c.page == Page::kFrmMessage) {
    Win32FrmMessageWindow dialog(dialogs_);
    HWND window = dialog.window();
    const char* focus = c.focus;
    UINT_PTR press = Later(300, [&dialog, focus] {
      dialog.SetFocus(focus);
      PressKey(VK_RETURN);
    });
    UINT_PTR give_up = Later(3000, [window] { ::PostMessageW(window, WM_CLOSE, 0, 0); });
    int answer = dialog.behaviour().Doit("Nómina");
    CancelLater(press);
    CancelLater(give_up);
    EXPECT_EQ(EffectName(answer == 1 ? Effect::kAnswersSi : Effect::kAnswersNo),
              std::string(EffectName(c.effect)));
    return;
  }

  Win32UbicacionWindow window(
      state_, dialogs_, SystemFileSystem(),
      [&](ProgressView& view) -> Result<RunResult> {
        ++runs_;
        view.SetProgresoMax(2);
        // The key arrives between two records, as the user's keys do.
        dialogs_.PumpEvents();
        view.AppendFilesText("nomina.exe\r\n");
        view.SetProgresoValue(1);
        return RunResult::kFinished;
      },
      nullptr);
  ASSERT_TRUE(window.behaviour().Load().ok());
  ::ShowWindow(window.window(), SW_SHOW);
  ::SetForegroundWindow(window.window());
  window.SetFocus("Aceptar");
  PumpPendingMessages();

  switch (c.page) {
    case Page::kWelcome:
      effect = PressEnter(window);
      break;
    case Page::kRunning:
      dialogs_.AtPump(1, [&] {
        ASSERT_TRUE(window.behaviour().Running());
        effect = PressEnter(window);
      });
      window.behaviour().Aceptar();
      ASSERT_EQ(runs_, 1);
      break;
    case Page::kFinished:
      window.behaviour().Aceptar();
      ASSERT_TRUE(window.behaviour().Finished());
      effect = PressEnter(window);
      break;
    case Page::kFrmMessage:
      break;
  }
  ASSERT_TRUE(effect.has_value());
  EXPECT_EQ(EffectName(*effect), std::string(EffectName(c.effect)));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EnterKeyTest,
    ::testing::Values(
        EnterCase{"WelcomeContinuar", Page::kWelcome, "Aceptar", Effect::kStartsTheRun},
        EnterCase{"WelcomeSalir", Page::kWelcome, "Salida", Effect::kAsksToLeave},
        EnterCase{"WelcomeCambiar", Page::kWelcome, "Cambiar", Effect::kChoosesAFolder},
        EnterCase{"WelcomeDestino", Page::kWelcome, "Destino", Effect::kStartsTheRun},
        EnterCase{"WelcomeList", Page::kWelcome, "txtFIles", Effect::kStartsTheRun},
        EnterCase{"WelcomeCheckBox", Page::kWelcome, "Check1", Effect::kStartsTheRun},
        EnterCase{"RunningContinuar", Page::kRunning, "Aceptar", Effect::kNothing},
        EnterCase{"RunningSalir", Page::kRunning, "Salida", Effect::kAsksToLeave},
        EnterCase{"RunningList", Page::kRunning, "txtFIles", Effect::kNothing},
        EnterCase{"FinishedWhereTheRunLeftIt", Page::kFinished, "", Effect::kNothing},
        EnterCase{"FinishedList", Page::kFinished, "txtFIles", Effect::kNothing},
        EnterCase{"FinishedDestino", Page::kFinished, "Destino", Effect::kNothing},
        EnterCase{"FinishedFinalizar", Page::kFinished, "Salida", Effect::kEndsTheProgram},
        EnterCase{"FrmMessageSi", Page::kFrmMessage, "Command1(0)", Effect::kAnswersSi},
        EnterCase{"FrmMessageNo", Page::kFrmMessage, "Command1(1)", Effect::kAnswersNo}),
    [](const ::testing::TestParamInfo<EnterCase>& p) { return std::string(p.param.name); });

// A message box takes the focus away; the control that had it gets it back, so that the keys
// that follow go where they went before.
TEST_F(UbicacionWindowTest, FocusComesBackAfterAMessageBox) {
  window_->SetFocus("Destino");
  UINT_PTR close = Later(300, [] { PressKey(VK_RETURN); });
  Win32DialogServices system_dialogs;
  EXPECT_EQ(system_dialogs.ShowMessageBox("No existe el directorio:", Icon::kError, Buttons::kOk,
                                          std::nullopt),
            Answer::kOk);
  CancelLater(close);
  PumpPendingMessages();
  EXPECT_EQ(::GetFocus(), window_->Control("Destino"));
}

// The close button asks through the unload handling; No keeps the window.
TEST_F(UbicacionWindowTest, CloseAsksFirst) {
  dialogs_.Answer(Answer::kNo);
  ::SendMessageW(window_->window(), WM_CLOSE, 0, 0);
  ASSERT_EQ(dialogs_.boxes().size(), 1u);
  EXPECT_TRUE(::IsWindowVisible(window_->window()));
  dialogs_.Answer(Answer::kYes);
  ::SendMessageW(window_->window(), WM_CLOSE, 0, 0);
  EXPECT_EQ(TakeProgramEnd(), ExitStatus::kUserLeft);
}

struct QuestionCase {
  const char* name;
  std::vector<WPARAM> keys;  // pressed one after the other while the dialog is open
  bool close;                // then the close button
  int expected;
};

class FrmMessageWindowTest : public ::testing::TestWithParam<QuestionCase> {};

// The question opens modally with the focus on "Si"; Enter presses the focused button, Esc does
// nothing, and closing the dialog answers "No".
TEST_P(FrmMessageWindowTest, AnswersByKeyboardAndClose) {
  const QuestionCase& c = GetParam();
  ScriptedDialogs dialogs;
  Win32FrmMessageWindow dialog(dialogs);
  HWND window = dialog.window();
  std::wstring title;
  std::vector<UINT_PTR> actions;
  // First the title, read while the dialog is open; then the keys; then the close button.
  actions.push_back(Later(300, [&title, window] { title = WindowText(window); }));
  UINT delay = 400;
  for (WPARAM key : c.keys) {
    actions.push_back(Later(delay, [key] { PressKey(key); }));
    delay += 100;
  }
  if (c.close)
    actions.push_back(Later(delay, [window] { ::PostMessageW(window, WM_CLOSE, 0, 0); }));
  // A dialog still open long after that is closed here, and the answer then shows the failure.
  actions.push_back(Later(delay + 3000, [window] { ::PostMessageW(window, WM_CLOSE, 0, 0); }));
  int answer = dialog.behaviour().Doit("Nómina");
  for (UINT_PTR action : actions) CancelLater(action);

  EXPECT_EQ(answer, c.expected);
  EXPECT_EQ(title, L"N\u00f3mina");
  EXPECT_FALSE(::IsWindowVisible(window));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FrmMessageWindowTest,
    ::testing::Values(QuestionCase{"EnterPressesSi", {VK_RETURN}, false, 1},
                      QuestionCase{"TabThenEnterPressesNo", {VK_TAB, VK_RETURN}, false, 0},
                      QuestionCase{"EscDoesNothingThenCloseAnswersNo", {VK_ESCAPE}, true, 0}),
    [](const ::testing::TestParamInfo<QuestionCase>& p) { return std::string(p.param.name); });

// The question, as start-up shows it, has the publisher's logo where the location window has it;
// without one, the built-in logo. Read on the screen in the middle of Image2, where the
// publisher's picture, red all over, is red once stretched.
TEST(Win32StartupWindowsTest, PreviousVersionQuestionShowsThePublishersLogo) {
  // A PNG picture of 2 x 2 red pixels.
  const std::string png(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02"
      "\x00\x00\x00\x02\x08\x02\x00\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x10\x49\x44\x41"
      "\x54\x78\xda\x63\xf8\xcf\xc0\x00\x44\x0c\x10\x0a\x00\x1f\xee\x03\xfd\x63\x5e\xbb"
      "\x5b\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
      73);
  for (const std::string& logo : {std::string(), png}) {
    SCOPED_TRACE(logo.empty() ? "built-in logo" : "publisher's logo");
    UpdateState state;
    state.SystemName = "Nómina";
    state.PublisherLogo = logo;
    ScriptedDialogs dialogs;
    Win32StartupWindows windows(
        state, dialogs, SystemFileSystem(),
        [](ProgressView&) -> Result<RunResult> { return RunResult::kFinished; });
    COLORREF pixel = CLR_INVALID;
    std::vector<UINT_PTR> actions;
    windows.on_frm_message = [&](Win32FrmMessageWindow& dialog) {
      HWND window = dialog.window();
      const int dpi = dialog.dpi();
      const int x = TwipsToPixels(60, dpi) + TwipsToPixels(945, dpi) / 2;
      const int y = TwipsToPixels(180, dpi) + TwipsToPixels(825, dpi) / 2;
      actions.push_back(Later(300, [&pixel, window, x, y] {
        ::UpdateWindow(window);
        HDC dc = ::GetDC(window);
        pixel = ::GetPixel(dc, x, y);
        ::ReleaseDC(window, dc);
        PressKey(VK_RETURN);
      }));
      actions.push_back(Later(3000, [window] { ::PostMessageW(window, WM_CLOSE, 0, 0); }));
    };
    EXPECT_EQ(windows.Doit("Nómina"), 1);
    for (UINT_PTR action : actions) CancelLater(action);
    ASSERT_NE(pixel, CLR_INVALID);
    if (logo.empty()) {
      EXPECT_NE(pixel, RGB(255, 0, 0));
    } else {
      EXPECT_EQ(pixel, RGB(255, 0, 0));
    }
  }
}

// The backdrop: the gradient goes once into the persistent bitmap, and closing the window ends
// the program without destroying anything.
// A publisher's picture decodes through the system's decoder, drawn over the background; one
// that does not decode gives no bitmap, and the window keeps the built-in logo.
TEST(DecodePictureTest, DecodesAPngAndRefusesWhatDoesNotDecode) {
  // A PNG picture of 2 x 2 pixels, red at the top left.
  const std::string png(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02"
      "\x00\x00\x00\x02\x08\x02\x00\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x11\x49\x44\x41"
      "\x54\x78\xda\x63\xf8\xcf\x00\x04\x20\xe2\x3f\x90\x00\x00\x1b\xf2\x03\xfd\x21\x8e"
      "\x88\x90\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
      74);
  const DecodedPicture decoded = DecodePicture(png, RGB(0, 255, 0));
  ASSERT_NE(decoded.bitmap, nullptr);
  EXPECT_EQ(decoded.width, 2);
  EXPECT_EQ(decoded.height, 2);
  HDC dc = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, decoded.bitmap);
  EXPECT_EQ(::GetPixel(dc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(::GetPixel(dc, 1, 0), RGB(0, 0, 255));
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  ::DeleteObject(decoded.bitmap);
  EXPECT_EQ(DecodePicture(png.substr(0, 45), RGB(0, 255, 0)).bitmap, nullptr);
  EXPECT_EQ(DecodePicture("", RGB(0, 255, 0)).bitmap, nullptr);
}

TEST(PresentacionWindowTest, PaintsOnceAndClosingEndsTheProgram) {
  ScriptedDialogs dialogs;
  Win32PresentacionWindow backdrop(dialogs);
  backdrop.behaviour().SetCaption("Actualización de Nómina");
  ::ShowWindow(backdrop.window(), SW_SHOWNORMAL);
  ::SetWindowPos(backdrop.window(), nullptr, 0, 0, 400, 300, SWP_NOZORDER | SWP_NOMOVE);
  PumpPendingMessages();
  RECT client;
  ::GetClientRect(backdrop.window(), &client);
  backdrop.PaintBackdrop();

  // Blue 255 at the top, black at the bottom row, nothing beyond the client area.
  EXPECT_EQ(backdrop.DrawingPixel(client.right / 2, 0), RGB(0, 0, 255));
  EXPECT_LE(GetBValue(backdrop.DrawingPixel(client.right / 2, client.bottom - 1)), 2);
  EXPECT_EQ(backdrop.DrawingPixel(client.right + 10, client.bottom + 10), RGB(58, 110, 165));
  // The small title: light text in its corner, where the gradient alone has no red at all.
  bool text = false;
  for (int y = 4; y < 20 && !text; ++y) {
    for (int x = 4; x < 80 && !text; ++x) text = GetRValue(backdrop.DrawingPixel(x, y)) > 128;
  }
  EXPECT_TRUE(text);

  // A larger window is not painted again.
  ::SetWindowPos(backdrop.window(), nullptr, 0, 0, 600, 500, SWP_NOZORDER | SWP_NOMOVE);
  PumpPendingMessages();
  EXPECT_EQ(backdrop.DrawingPixel(client.right / 2, client.bottom + 20), RGB(58, 110, 165));

  ::SendMessageW(backdrop.window(), WM_CLOSE, 0, 0);
  EXPECT_EQ(TakeProgramEnd(), ExitStatus::kEndedBySystem);
  EXPECT_TRUE(::IsWindow(backdrop.window()));
}

// The system's close command ("taskkill" without /F posts WM_CLOSE) and the end of the session
// reach the backdrop in the middle of a run: the run's temporaries go before the program ends.
// The end of a session that was called off changes nothing.
TEST(PresentacionWindowTest, CloseAndEndOfSessionRemoveTheRunsTemporaries) {
  struct Case {
    const char* name;
    UINT message;
    WPARAM wparam;
    bool ends;
  };
  for (const Case& c :
       {Case{"WM_CLOSE", WM_CLOSE, 0, true}, Case{"WM_ENDSESSION", WM_ENDSESSION, TRUE, true},
        Case{"WM_ENDSESSION called off", WM_ENDSESSION, FALSE, false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string copy = dir / "nomina.exe.BAK";
    RunLeftovers::Current().Begin();
    Result<std::unique_ptr<Folder>> folder = SystemFileSystem().OpenFolder(dir.path());
    ASSERT_TRUE(folder.ok()) << folder.error().description;
    Result<std::unique_ptr<TempFile>> temp = TempFile::Create(**folder, "nomina.exe.BAK");
    ASSERT_TRUE(temp.ok()) << temp.error().description;
    const std::string half = "copia a medias";
    ASSERT_TRUE((*temp)->file().Write(std::as_bytes(std::span<const char>(half))).ok());
    ASSERT_TRUE((*temp)->Close().ok());
    ScriptedDialogs dialogs;
    Win32PresentacionWindow backdrop(dialogs);
    ::ShowWindow(backdrop.window(), SW_SHOWNORMAL);
    PumpPendingMessages();

    ::SendMessageW(backdrop.window(), c.message, c.wparam, 0);

    if (c.ends) {
      EXPECT_EQ(TakeProgramEnd(), ExitStatus::kEndedBySystem);
      EXPECT_FALSE(PathExists(copy));
    } else {
      EXPECT_EQ(TakeProgramEnd(), std::nullopt);
      EXPECT_TRUE(PathExists(copy));
    }
    RunLeftovers::Current().End();
  }
}

}  // namespace
}  // namespace actualiza
