#ifndef ACTUALIZA_UI_CONTROL_TABLE_H_
#define ACTUALIZA_UI_CONTROL_TABLE_H_

#include <span>
#include <string_view>
#include <vector>

namespace actualiza {

// The layouts of the program's windows as data. Every front end builds its widgets from these
// tables, so a position or a text is written down once.

enum class ControlKind {
  kLabel,
  kTextBox,           // single line
  kMultiLineTextBox,  // multi-line, read by the program as one text
  kPushButton,
  kCheckBox,
  kPage,         // a frame without border or caption, used as one of several stacked pages
  kFrame,        // a framed group with a caption
  kPictureBox,   // a windowed container for a picture
  kImage,        // the program's logo picture, stretched to the control's size
  kLine,         // a one-pixel line
  kProgressBar,  // horizontal, minimum 0
};

// Colours by role; kStandard is the toolkit's own colour for the kind of control.
enum class ColorRole {
  kStandard,
  kWhite,
  kButtonText,        // black in the standard scheme
  kHighlight,         // the selection colour, used for link-like text
  kAppWorkspace,      // dark grey in the standard scheme
  kWindowBackground,  // white in the standard scheme
};

struct FontSpec {
  // The face the layout was designed with; front ends pick the nearest installed face.
  std::string_view face = "MS Sans Serif";
  double points = 8.25;
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

inline constexpr std::string_view kSansFace = "MS Sans Serif";
inline constexpr std::string_view kHeavyFace = "Arial Black";

enum ControlFlag : unsigned {
  kNoFlags = 0,
  kDefaultButton = 1u << 0,      // the Enter key presses it
  kCancelButton = 1u << 1,       // the Esc key presses it
  kVerticalScrollBar = 1u << 2,  // text boxes
  kSunkenBorder = 1u << 3,       // picture boxes
  kTransparent = 1u << 4,        // labels drawn over a painted background
  kWordWrap = 1u << 5,           // labels wrap at word boundaries
};

struct ControlSpec {
  ControlKind kind = ControlKind::kLabel;
  // The control's name, also the object name front ends give the widget. Members of a control
  // array carry their index in the name: "Command1(0)".
  std::string_view name;
  // The containing control's name; empty for the window's client area.
  std::string_view container;
  // Twips relative to the container. A line runs from (left, top) to (left + width, top + height).
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  // The text at load: a label's or text box's text, a button's caption (with '&' before its
  // access key), a framed group's caption.
  std::string_view text;
  FontSpec font;
  ColorRole color = ColorRole::kStandard;
  unsigned flags = kNoFlags;
  // Position in the keyboard's tab order, 0 first; -1 for controls whose order does not matter.
  int tab_index = -1;
};

struct WindowSpec {
  std::string_view name;
  // The title that the window carries before the program sets its own.
  std::string_view design_title;
  // The client area, in twips.
  int client_width = 0;
  int client_height = 0;
  // Grouped by container, containers before what they hold; within a container, from the front
  // of the stacking order to the back. Windowed controls (everything but labels, images and
  // lines) lie in front of the labels, images and lines of their container.
  std::span<const ControlSpec> controls;
};

const WindowSpec& PresentacionLayout();
const WindowSpec& UbicacionLayout();
const WindowSpec& FrmMessageLayout();

// The control called `name`, or null.
const ControlSpec* FindControl(const WindowSpec& window, std::string_view name);

// Whether the control is a window of its own, as opposed to a label, an image or a line.
bool IsWindowed(ControlKind kind);

// The keyboard's tab order of `window`, which both front ends follow: the windowed controls that
// have a tab index, by that index, then the check boxes, push buttons and single-line text boxes
// without one, in the table's order.
std::vector<std::string_view> TabOrder(const WindowSpec& window);

// The control that has the keyboard focus when `window` opens: the first of its tab order; empty
// when no control of it takes the focus.
std::string_view InitialFocus(const WindowSpec& window);

}  // namespace actualiza

#endif  // ACTUALIZA_UI_CONTROL_TABLE_H_
