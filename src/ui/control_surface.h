#ifndef ACTUALIZA_UI_CONTROL_SURFACE_H_
#define ACTUALIZA_UI_CONTROL_SURFACE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "core/progress_view.h"
#include "platform/error.h"

namespace actualiza {

// What a window's behaviour needs from the widgets of one window, addressed by the control names
// of the window's layout table. Front ends implement it over their toolkit; tests record it.
// Texts are UTF-8 and kept exactly as set: a front end may show CR and CR LF as line breaks, but
// Text() returns what SetText() stored (or what the user typed).
class ControlSurface {
 public:
  virtual ~ControlSurface() = default;

  // The window's own title.
  virtual void SetTitle(const std::string& text) = 0;

  // A label's or text box's text, a button's or check box's caption.
  virtual void SetText(std::string_view control, const std::string& text) = 0;
  virtual std::string Text(std::string_view control) = 0;

  virtual void SetEnabled(std::string_view control, bool enabled) = 0;
  virtual void SetVisible(std::string_view control, bool visible) = 0;
  // Brings a page to the front of its container's stacking order.
  virtual void BringToFront(std::string_view control) = 0;
  virtual void SetFocus(std::string_view control) = 0;
  virtual void SetFontPoints(std::string_view control, double points) = 0;

  // Progress bars.
  virtual void SetMaximum(std::string_view control, int maximum) = 0;
  virtual void SetValue(std::string_view control, int value) = 0;
  // Text boxes: moves the caret to `position`, a count of bytes of Text(); scrolls it into view.
  virtual void SetCaret(std::string_view control, size_t position) = 0;
  // Text boxes: appends `text`, and moves the caret to the end. Front ends that can do either
  // without rebuilding the whole text override them, so that a long list costs no more per line.
  virtual void AppendText(std::string_view control, const std::string& text) {
    SetText(control, Text(control) + text);
  }
  virtual void MoveCaretToEnd(std::string_view control) {
    SetCaret(control, Text(control).size());
  }
  // Pictures: shows `encoded` (a PNG file's bytes) stretched to the control in place of the
  // built-in logo. A picture that does not decode leaves the built-in logo.
  virtual void SetPicture(std::string_view control, const std::string& encoded) = 0;
  // Check boxes.
  virtual CheckState Check(std::string_view control) = 0;

  // Shows the window modally and returns once it has been closed.
  virtual Status ShowModal() = 0;
  // Hides the window; it stays loaded.
  virtual void Hide() = 0;
  // Unloads the window without running its unload handling again: the behaviour has already
  // decided. Ends a modal showing.
  virtual void Close() = 0;
};

}  // namespace actualiza

#endif  // ACTUALIZA_UI_CONTROL_SURFACE_H_
