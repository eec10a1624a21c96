#ifndef ACTUALIZA_UI_WIN32_WIN32_CONTROLS_H_
#define ACTUALIZA_UI_WIN32_WIN32_CONTROLS_H_

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ui/control_surface.h"
#include "ui/control_table.h"

namespace actualiza {

// The control operations of ControlSurface over Win32 child windows built from a layout table.
// Windowed controls (buttons, text boxes, the check box, pages, the framed group, the picture box,
// the progress bar) are child windows; labels, images and lines have no window of their own and
// are painted by their container behind its child windows, as the layouts stack them. Pages are
// child windows too, so that bringing one to the front hides the others behind it.
//
// The keyboard follows the layout rather than the stacking order: Tab and Shift+Tab move through
// the layout's TabOrder(), Enter presses the focused
// push button or else the default button, Esc presses the cancel button, and Alt with a caption's
// underlined letter presses that button. Windows add their own operations (title, modal showing,
// hiding, closing).
class Win32Controls : public ControlSurface {
 public:
  Win32Controls() = default;
  ~Win32Controls() override;
  Win32Controls(const Win32Controls&) = delete;
  Win32Controls& operator=(const Win32Controls&) = delete;

  // Builds every control of `layout` inside `client`, whose window procedure hands its messages
  // to HandleMessage() first. Positions are converted from twips at the screen's dots per inch.
  // `on_click` is called with a push button's name when it is pressed, by mouse or keyboard.
  void BuildControls(HWND client, const WindowSpec& layout,
                     std::function<void(const std::string& name)> on_click);

  // The window of a control; null for controls without one and for unknown names.
  HWND Control(std::string_view name) const;
  // The dots per inch at which the controls were laid out.
  int dpi() const { return dpi_; }
  // Lays the controls out again at `dpi`: their rectangles from the layout's twips, their fonts
  // made again at the sizes they have now.
  void Rescale(int dpi);

  // The Win32Controls built in top-level window `window`, or null.
  static Win32Controls* ForWindow(HWND window);

  // Handles the messages that every container of the controls gets: clicks and colours of child
  // controls and, for the containers made here, painting; and for the window itself a move to a
  // screen of another scale (WM_DPICHANGED): the window takes the rectangle the system suggests
  // and the controls are laid out again at the new scale. Returns false for other messages.
  bool HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
  // Paints the labels, images and lines of container `window` on `dc`, from the back to the front.
  void PaintWindowless(HWND window, HDC dc);
  // Handles a key message bound for this window before the system sees it. Returns true when it
  // was one of the keys described above and has been handled.
  bool HandleKey(const MSG& message);

  // From now on, what the program writes into `controls` (lines appended to a list, a bar's
  // value, a label's text) is taken at once but shown at most once every `interval`: a run that
  // writes for every file would otherwise have the window repainted for every file. Texts read
  // back are always the latest. The window shows the latest state at the latest `interval` after
  // a change, whenever messages are handled, and at once on ShowPending().
  void ShowAtFrameRate(std::set<std::string, std::less<>> controls,
                       std::chrono::milliseconds interval);
  // Puts every change kept back into the controls now.
  void ShowPending();

  void SetText(std::string_view control, const std::string& text) override;
  std::string Text(std::string_view control) override;
  void SetEnabled(std::string_view control, bool enabled) override;
  void SetVisible(std::string_view control, bool visible) override;
  void BringToFront(std::string_view control) override;
  void SetFocus(std::string_view control) override;
  void SetFontPoints(std::string_view control, double points) override;
  void SetPicture(std::string_view control, const std::string& encoded) override;
  void SetMaximum(std::string_view control, int maximum) override;
  void SetValue(std::string_view control, int value) override;
  void SetCaret(std::string_view control, size_t position) override;
  void AppendText(std::string_view control, const std::string& text) override;
  void MoveCaretToEnd(std::string_view control) override;
  CheckState Check(std::string_view control) override;

 private:
  struct Entry {
    const ControlSpec* spec = nullptr;
    int id = 0;
    HWND window = nullptr;     // windowed controls only
    HWND container = nullptr;  // the window the control lies in
    RECT bounds{};
    // The text as the program set it, for the controls that do not keep it in a window text.
    std::string text;
    HFONT font = nullptr;
    double points = 0;  // the font's size as last set
    // A picture control's own picture in place of the logo, and its size in pixels.
    HBITMAP picture = nullptr;
    int picture_width = 0;
    int picture_height = 0;
    bool visible = true;
    bool enabled = true;
  };

  Entry* Find(std::string_view name);
  const Entry* Find(std::string_view name) const;
  Entry* FindById(int id);
  Entry* FindByWindow(HWND window);
  void Invalidate(const Entry& entry);
  void PaintFrame(const Entry& frame, HDC dc);
  // Presses a push button or toggles a check box, as a click would.
  void Press(Entry& entry);
  bool Usable(const Entry& entry) const;
  bool HasFocus(const Entry& entry) const;
  // Gives the focus to the first usable control after `from` in the tab order.
  void FocusNextUsable(const Entry& from);
  // WM_ACTIVATE of the client: keeps the focused control when the window goes inactive and gives
  // it the focus again when the window comes back. True when it gave a control the focus.
  bool HandleActivate(WPARAM wparam);

  // The timer of the client window that shows the changes kept back.
  static constexpr UINT_PTR kFrameTimer = 0x4652;
  // Changes kept back until the next frame.
  struct Pending {
    std::wstring appended;  // shown text for the end of a list
    bool caret_to_end = false;
    std::optional<int> value;  // a bar's value
    bool repaint = false;      // a label's text changed
  };
  bool Deferred(std::string_view control) const { return deferred_.count(control) != 0; }
  Pending& Defer(std::string_view control);

  HWND client_ = nullptr;
  int dpi_ = 96;
  std::set<std::string, std::less<>> deferred_;
  std::map<std::string, Pending, std::less<>> pending_;
  std::chrono::milliseconds frame_interval_{0};
  bool frame_timer_set_ = false;
  std::vector<Entry> entries_;
  std::vector<std::string_view> tab_order_;
  std::string default_button_;
  std::string cancel_button_;
  std::function<void(const std::string&)> on_click_;
  HBITMAP logo_ = nullptr;
  // The control that had the focus when the window was last deactivated.
  HWND saved_focus_ = nullptr;
};

// The window class of the containers (pages, framed groups, picture boxes). Registered once.
const wchar_t* ContainerClassName();

}  // namespace actualiza

#endif  // ACTUALIZA_UI_WIN32_WIN32_CONTROLS_H_
