/*
 * Holds the fixed layouts of three windows as compile-time tables and answers questions about
 * them: which entry bears a name, in what order Tab visits the controls, and which control has the
 * focus first. Each table of controls is built first, then bound to a window's title and client
 * size, and handed out by reference through a layout accessor. The lookups take any such window
 * and only read it, so there is no shared state that changes and no order of calls to keep. The
 * focus answer is the head of the tab order, which in turn relies on the test for windowed kinds.
 */
#include "ui/control_table.h"

#include <algorithm>
#include <array>

#include "ui/control_names.h"

// The tables name only what differs from a control's defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace actualiza {

namespace {

using K = ControlKind;

// The shared fonts set single fields and leave the rest at the defaults of FontSpec, so a changed
// default reaches the tables through them too. Designated initializers must follow the order in
// which the fields are declared.
constexpr FontSpec kBoldFont{.bold = true};
constexpr FontSpec kLargeFont{.points = 9.75};
constexpr FontSpec kLargeBoldFont{.points = 9.75, .bold = true};
constexpr FontSpec kLinkFont{.underline = true};
// Both title labels take this one font. The shadow matches the letters in front of it only while
// face, size and slant are the same for both.
constexpr FontSpec kTitleFont{.face = kHeavyFace, .points = 24, .italic = true};

// The same caption twice, the second shifted by 60 units right and down (180 to 240, 510 to 570),
// which gives the white title a shadow. Text, size and font must change together in both entries,
// or the shadow no longer follows the title.
constexpr std::array kPresentacionControls{
    ControlSpec{.kind = K::kLabel,
                .name = control::kLblFrente,
                .left = 180,
                .top = 510,
                .width = 13965,
                .height = 945,
                .text = "Actualización",
                .font = kTitleFont,
                .color = ColorRole::kWhite,
                .flags = kTransparent | kWordWrap},
    ControlSpec{.kind = K::kLabel,
                .name = control::kLblSombra,
                .left = 240,
                .top = 570,
                .width = 13965,
                .height = 945,
                .text = "Actualización",
                .font = kTitleFont,
                .color = ColorRole::kButtonText,
                .flags = kTransparent | kWordWrap},
};

// Positions count from the container's corner, or from the client area when no container is given:
// Cambiar at top 240 in Frame (2370) in Frame2 (60) lies 2670 below the top of the client area. A
// container is listed before the controls inside it, so one pass over the table meets parents
// first. The three pages share the area above the buttons and overlap, so what the user sees
// depends on visibility and stacking, not on position. Line1 and Line2 run 15 units apart in two
// colours and read as one ruled edge above the buttons.
constexpr std::array kUbicacionControls{
    // The client area.
    ControlSpec{.kind = K::kCheckBox,
                .name = control::kCheck1,
                .left = 180,
                .top = 3300,
                .width = 2955,
                .height = 225,
                .text = "Actualización completa"},
    ControlSpec{.kind = K::kPushButton,
                .name = control::kSalida,
                .left = 4650,
                .top = 3780,
                .width = 1365,
                .height = 375,
                .text = "&Salir",
                .flags = kCancelButton,
                .tab_index = 1},
    ControlSpec{.kind = K::kPushButton,
                .name = control::kAceptar,
                .left = 3090,
                .top = 3780,
                .width = 1365,
                .height = 375,
                .text = "&Continuar",
                .flags = kDefaultButton,
                .tab_index = 0},
    ControlSpec{.kind = K::kPage,
                .name = control::kFrame2,
                .left = 60,
                .top = 60,
                .width = 6225,
                .height = 3285},
    ControlSpec{.kind = K::kPage,
                .name = control::kFrame1,
                .left = 60,
                .top = 90,
                .width = 6165,
                .height = 3225},
    ControlSpec{.kind = K::kPage,
                .name = control::kFrame3,
                .left = 150,
                .top = 2010,
                .width = 6075,
                .height = 1305},
    ControlSpec{.kind = K::kLabel,
                .name = control::kLabel1,
                .left = 180,
                .top = 3870,
                .width = 2205,
                .height = 225,
                .text = "www.example.com",
                .font = kLinkFont,
                .color = ColorRole::kHighlight,
                .flags = kWordWrap},
    ControlSpec{.kind = K::kLine,
                .name = control::kLine1,
                .left = 240,
                .top = 3600,
                .width = 5860,
                .height = 0,
                .color = ColorRole::kAppWorkspace},
    ControlSpec{.kind = K::kLine,
                .name = control::kLine2,
                .left = 240,
                .top = 3615,
                .width = 5860,
                .height = 0,
                .color = ColorRole::kWindowBackground},
    // The welcome page.
    ControlSpec{.kind = K::kPictureBox,
                .name = control::kPicture1,
                .container = control::kFrame2,
                .left = 90,
                .top = 150,
                .width = 1005,
                .height = 885,
                .flags = kSunkenBorder},
    ControlSpec{.kind = K::kFrame,
                .name = control::kFrame,
                .container = control::kFrame2,
                .left = 90,
                .top = 2370,
                .width = 5955,
                .height = 735,
                .text = "Ubicación del sistema:"},
    ControlSpec{.kind = K::kLabel,
                .name = control::kLabel5,
                .container = control::kFrame2,
                .left = 1305,
                .top = 380,
                .width = 4605,
                .height = 285,
                .font = kBoldFont,
                .flags = kWordWrap},
    ControlSpec{.kind = K::kLabel,
                .name = control::kDesc,
                .container = control::kFrame2,
                .left = 90,
                .top = 150,
                .width = 6075,
                .height = 2115,
                .flags = kWordWrap},
    ControlSpec{.kind = K::kImage,
                .name = control::kImage1,
                .container = control::kPicture1,
                .left = 0,
                .top = 0,
                .width = 945,
                .height = 825},
    // The directory group.
    ControlSpec{.kind = K::kPushButton,
                .name = control::kCambiar,
                .container = control::kFrame,
                .left = 4290,
                .top = 240,
                .width = 1575,
                .height = 375,
                .text = "Cambiar Directorio",
                .tab_index = 4},
    ControlSpec{.kind = K::kTextBox,
                .name = control::kDestino,
                .container = control::kFrame,
                .left = 120,
                .top = 270,
                .width = 4095,
                .height = 315,
                .tab_index = 3},
    // The progress page.
    ControlSpec{.kind = K::kMultiLineTextBox,
                .name = control::kTxtFiles,
                .container = control::kFrame1,
                .left = 90,
                .top = 210,
                .width = 6045,
                .height = 1665,
                .flags = kVerticalScrollBar,
                .tab_index = 2},
    ControlSpec{.kind = K::kProgressBar,
                .name = control::kProgreso,
                .container = control::kFrame1,
                .left = 120,
                .top = 2160,
                .width = 5865,
                .height = 375},
    ControlSpec{.kind = K::kLabel,
                .name = control::kLabel4,
                .container = control::kFrame1,
                .left = 150,
                .top = 0,
                .width = 1395,
                .height = 165,
                .text = "Archivos:",
                .flags = kWordWrap},
    ControlSpec{.kind = K::kLabel,
                .name = control::kDescripcion,
                .container = control::kFrame1,
                .left = 150,
                .top = 2580,
                .width = 5805,
                .height = 615,
                .flags = kWordWrap},
    ControlSpec{.kind = K::kLabel,
                .name = control::kTitulo,
                .container = control::kFrame1,
                .left = 120,
                .top = 1920,
                .width = 3495,
                .height = 255,
                .text = "Progreso:",
                .font = kBoldFont,
                .flags = kWordWrap},
    // The finish page.
    ControlSpec{.kind = K::kLabel,
                .name = control::kLabel3,
                .container = control::kFrame3,
                .left = 0,
                .top = 690,
                .width = 5985,
                .height = 345,
                .text = "Haga clic en  finalizar para terminar con la actualización",
                .font = kLargeFont,
                .flags = kWordWrap},
    ControlSpec{.kind = K::kLabel,
                .name = control::kLabel2,
                .container = control::kFrame3,
                .left = 0,
                .top = 0,
                .width = 6045,
                .height = 705,
                .text = "La actualización  finalizó satisfactoriamente",
                .font = kLargeBoldFont,
                .flags = kWordWrap},
};

// Label1 also exists in Ubicacion, so a control name means something only together with its
// window. Its tab_index of 0 does not make it a tab stop, because labels are not windowed; the
// order starts at Command1(0) with index 1. The system's name stands in the question as a literal
// marker, and no function here replaces it.
constexpr std::array kFrmMessageControls{
    ControlSpec{.kind = K::kImage,
                .name = control::kImage2,
                .left = 60,
                .top = 180,
                .width = 945,
                .height = 825},
    ControlSpec{.kind = K::kLabel,
                .name = control::kLabel1,
                .left = 1140,
                .top = 180,
                .width = 5955,
                .height = 855,
                .text = "La actualización ha detectado que existe una version anterior del "
                        "sistema  <Nombre del sistema>, ¿ desea actualizar de la versión anterior "
                        "a la nueva versión?",
                .font = kLargeFont,
                .flags = kWordWrap,
                .tab_index = 0},
    ControlSpec{.kind = K::kPushButton,
                .name = control::kCommand1Si,
                .left = 2400,
                .top = 1140,
                .width = 1335,
                .height = 375,
                .text = "Si",
                .tab_index = 1},
    ControlSpec{.kind = K::kPushButton,
                .name = control::kCommand1No,
                .left = 3900,
                .top = 1140,
                .width = 1335,
                .height = 375,
                .text = "No",
                .tab_index = 2},
};

// The title labels are wider than this client area: 180 + 13965 = 14145 against 11880. They are
// laid out for the backdrop's maximized showing, not for the design size.
constexpr WindowSpec kPresentacion{.name = control::kPresentacion,
                                   .design_title = "Actualización",
                                   .client_width = 11880,
                                   .client_height = 7440,
                                   .controls = kPresentacionControls};
// The client size has to enclose the outermost controls: Frame2 ends at 60 + 6225 = 6285 of 6390
// across, and the buttons end at 3780 + 375 = 4155 of 4335 down. Moving or enlarging either may
// call for a larger window.
constexpr WindowSpec kUbicacion{.name = control::kUbicacion,
                                .design_title = "Actualización",
                                .client_width = 6390,
                                .client_height = 4335,
                                .controls = kUbicacionControls};
// The design title ends in a space, ready for a system's name to follow it.
constexpr WindowSpec kFrmMessage{.name = control::kFrmMessage,
                                 .design_title = "Actualizacion de ",
                                 .client_width = 7575,
                                 .client_height = 1755,
                                 .controls = kFrmMessageControls};

}  // namespace

// The layouts have static storage, so these references, and pointers to controls found through
// them, stay valid for the whole run.
const WindowSpec& PresentacionLayout() { return kPresentacion; }
const WindowSpec& UbicacionLayout() { return kUbicacion; }
const WindowSpec& FrmMessageLayout() { return kFrmMessage; }

// Returns a pointer into the window's own table, which the caller must not free, or null when no
// control has the name. The comparison is exact, letter case included: "txtFIles" is found,
// "txtFiles" is not. The first match wins, so names must stay unique within a window.
const ControlSpec* FindControl(const WindowSpec& window, std::string_view name) {
  for (const ControlSpec& control : window.controls) {
    if (control.name == name) return &control;
  }
  return nullptr;
}

// Separates the kinds that can take the keyboard focus from those merely drawn on their parent.
// TabOrder uses it to discard tab indexes given to labels, images and lines.
bool IsWindowed(ControlKind kind) {
  switch (kind) {
    case ControlKind::kLabel:
    case ControlKind::kImage:
    case ControlKind::kLine:
      return false;
    // A kind added to the enumeration counts as windowed until it is listed above, and so becomes
    // a tab stop as soon as it has an index of 0 or more.
    default:
      return true;
  }
}

// Builds the order in two passes: windowed controls with an index of 0 or more, sorted by it, then
// certain controls with a negative index in table order. Containers, visibility and enabled state
// play no part, so controls of hidden pages are included.
std::vector<std::string_view> TabOrder(const WindowSpec& window) {
  std::vector<const ControlSpec*> numbered;
  for (const ControlSpec& control : window.controls) {
    if (control.tab_index >= 0 && IsWindowed(control.kind)) numbered.push_back(&control);
  }
  // The table need not be in tab order: Ubicacion lists Salida (1) before Aceptar (0), and the
  // sort swaps them. Being stable, it leaves controls with equal indexes in table order, so the
  // result is the same on each call.
  std::stable_sort(
      numbered.begin(), numbered.end(),
      [](const ControlSpec* a, const ControlSpec* b) { return a->tab_index < b->tab_index; });
  std::vector<std::string_view> order;
  for (const ControlSpec* control : numbered) order.push_back(control->name);
  for (const ControlSpec& control : window.controls) {
    // Only these kinds are appended without an index. A multi-line text box or a progress bar
    // enters the order only when it has an index of its own. The sign test keeps a control from
    // being listed twice.
    if (control.tab_index < 0 &&
        (control.kind == ControlKind::kCheckBox || control.kind == ControlKind::kPushButton ||
         control.kind == ControlKind::kTextBox)) {
      order.push_back(control.name);
    }
  }
  return order;
}

// For FrmMessage this gives Command1(0). The view refers to the name held by the table, not to the
// local vector, so it outlives the call.
std::string_view InitialFocus(const WindowSpec& window) {
  std::vector<std::string_view> order = TabOrder(window);
  // A window without tab stops, such as Presentacion with its two labels, yields an empty view.
  // The test must come first, since front() on an empty vector is undefined.
  return order.empty() ? std::string_view() : order.front();
}

}  // namespace actualiza
