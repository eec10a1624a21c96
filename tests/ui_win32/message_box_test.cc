#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "ui/win32/text.h"
#include "ui/win32/win32_dialog_services.h"
#include "ui_win32/later.h"

namespace actualiza {
namespace {

// The identifier of the text of the system's message boxes.
constexpr int kMessageTextId = 0xFFFF;

struct SeenBox {
  std::wstring title;
  std::wstring text;
  std::vector<std::wstring> captions;  // of `ids`, in order; empty text for a missing button
  int focused_id = 0;
};

HWND ShownBox() {
  HWND found = nullptr;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM result) -> BOOL {
        wchar_t name[16] = {};
        ::GetClassNameW(window, name, 16);
        if (std::wstring_view(name) == L"#32770" && ::IsWindowVisible(window)) {
          *reinterpret_cast<HWND*>(result) = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::wstring ItemText(HWND box, int id) {
  wchar_t text[512] = {};
  ::GetDlgItemTextW(box, id, text, 512);
  return text;
}

struct BoxCase {
  const char* name;
  std::string text;
  Icon icon;
  Buttons buttons;
  std::optional<std::string> title;
  std::vector<int> ids;                // the buttons the box must have
  std::vector<std::wstring> captions;  // their captions
  int expected_focus;                  // the button that has the focus, which Enter presses
  int press;                           // the button pressed; 0 for the Enter key
  Answer expected_answer;
  std::wstring expected_title;
  std::wstring expected_text;
};

class MessageBoxTest : public ::testing::TestWithParam<BoxCase> {};

// The system's box, with the captions replaced, the default button as asked, CR as a line break,
// and the pressed button's answer.
TEST_P(MessageBoxTest, ShowsSpanishCaptionsAndAnswersThePressedButton) {
  const BoxCase& c = GetParam();
  SeenBox seen;
  bool inspected = false;
  Later(300, [&] {
    HWND box = ShownBox();
    if (box == nullptr) return;
    inspected = true;
    wchar_t title[256] = {};
    ::GetWindowTextW(box, title, 256);
    seen.title = title;
    seen.text = ItemText(box, kMessageTextId);
    for (int id : c.ids) seen.captions.push_back(ItemText(box, id));
    seen.focused_id = ::GetDlgCtrlID(::GetFocus());
    if (c.press == 0) {
      PressKey(VK_RETURN);
    } else {
      ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(c.press, BN_CLICKED),
                     reinterpret_cast<LPARAM>(::GetDlgItem(box, c.press)));
    }
  });
  Win32DialogServices dialogs;
  Answer answer = dialogs.ShowMessageBox(c.text, c.icon, c.buttons, c.title);

  ASSERT_TRUE(inspected) << "no message box was shown";
  EXPECT_EQ(seen.title, c.expected_title);
  EXPECT_EQ(seen.text, c.expected_text);
  EXPECT_EQ(seen.captions, c.captions);
  EXPECT_EQ(seen.focused_id, c.expected_focus);
  EXPECT_EQ(answer, c.expected_answer);
}

INSTANTIATE_TEST_SUITE_P(Boxes, MessageBoxTest,
                         ::testing::Values(BoxCase{"ErrorOkWithoutTitle",
                                                   "No existe el directorio:\rC:\\Nómina",
                                                   Icon::kError,
                                                   Buttons::kOk,
                                                   std::nullopt,
                                                   {IDOK},
                                                   {L"Aceptar"},
                                                   IDOK,
                                                   IDOK,
                                                   Answer::kOk,
                                                   L"Actualizaci\u00f3n",
                                                   L"No existe el directorio:\r\nC:\\N\u00f3mina"},
                                           BoxCase{"RetryCancelAnsweredCancel",
                                                   "Disco lleno",
                                                   Icon::kError,
                                                   Buttons::kRetryCancel,
                                                   std::nullopt,
                                                   {IDRETRY, IDCANCEL},
                                                   {L"Reintentar", L"Cancelar"},
                                                   IDRETRY,
                                                   IDCANCEL,
                                                   Answer::kCancel,
                                                   L"Actualizaci\u00f3n",
                                                   L"Disco lleno"},
                                           BoxCase{"RetryCancelAnsweredByEnterIsRetry",
                                                   "Disco lleno",
                                                   Icon::kNone,
                                                   Buttons::kRetryCancel,
                                                   std::nullopt,
                                                   {IDRETRY, IDCANCEL},
                                                   {L"Reintentar", L"Cancelar"},
                                                   IDRETRY,
                                                   0,
                                                   Answer::kRetry,
                                                   L"Actualizaci\u00f3n",
                                                   L"Disco lleno"},
                                           BoxCase{"QuestionAnsweredByEnterIsNo",
                                                   "¿ Desea salir ?\r\nSí o no",
                                                   Icon::kQuestion,
                                                   Buttons::kYesNo,
                                                   "Actualización de Nómina",
                                                   {IDYES, IDNO},
                                                   {L"S\u00ed", L"No"},
                                                   IDNO,
                                                   0,
                                                   Answer::kNo,
                                                   L"Actualizaci\u00f3n de N\u00f3mina",
                                                   L"\u00bf Desea salir ?\r\nS\u00ed o no"},
                                           BoxCase{"QuestionAnsweredYes",
                                                   "¿ Desea salir ?",
                                                   Icon::kQuestion,
                                                   Buttons::kYesNo,
                                                   "Actualización de Nómina",
                                                   {IDYES, IDNO},
                                                   {L"S\u00ed", L"No"},
                                                   IDNO,
                                                   IDYES,
                                                   Answer::kYes,
                                                   L"Actualizaci\u00f3n de N\u00f3mina",
                                                   L"\u00bf Desea salir ?"},
                                           BoxCase{"InformationWithTitle",
                                                   "No está instalado",
                                                   Icon::kInformation,
                                                   Buttons::kOk,
                                                   "Actualización de Nómina",
                                                   {IDOK},
                                                   {L"Aceptar"},
                                                   IDOK,
                                                   IDOK,
                                                   Answer::kOk,
                                                   L"Actualizaci\u00f3n de N\u00f3mina",
                                                   L"No est\u00e1 instalado"}),
                         [](const ::testing::TestParamInfo<BoxCase>& p) {
                           return std::string(p.param.name);
                         });

// What windows show of the program's texts: UTF-8 in, UTF-16 out, every line break as CR LF.
TEST(DisplayTextTest, LineBreaksBecomeCrLfAndOffsetsFollowThem) {
  EXPECT_EQ(ToDisplayText("a\rb\r\nc\nd"), L"a\r\nb\r\nc\r\nd");
  EXPECT_EQ(ToDisplayText("Versión"), L"Versi\u00f3n");
  EXPECT_EQ(FromWideText(ToDisplayText("año\r\n")), "año\r\n");
  // "ñ" is two bytes and one unit; the lone CR becomes two units.
  EXPECT_EQ(DisplayLength("añ\rb", 4), 4u);
  EXPECT_EQ(DisplayLength("añ\rb", 100), 5u);
  // Ill-formed UTF-8 shows a replacement character rather than nothing.
  EXPECT_EQ(ToDisplayText("a\xFF"), L"a\uFFFD");
}

}  // namespace
}  // namespace actualiza
