#ifndef ACTUALIZA_UI_QT_WIDGET_CONTROLS_H_
#define ACTUALIZA_UI_QT_WIDGET_CONTROLS_H_

#include <QFont>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ui/control_surface.h"
#include "ui/control_table.h"

namespace actualiza {

// The nearest installed font for a face of the layouts, at the same size.
QFont FontFor(const FontSpec& spec);

// The control operations of ControlSurface over widgets built from a layout table. Each widget's
// object name is the control's name, so that tests find it; accessibility tools read labels and
// buttons by their text and the other controls by their name. Windows add their own operations
// (title, modal showing, hiding, closing).
class WidgetControls : public ControlSurface {
 public:
  // Builds every control of `layout` inside `client`, stacked as the table says, in the layout's
  // TabOrder(). `on_click` is called with a button's name when it is clicked.
  void BuildControls(QWidget* client, const WindowSpec& layout,
                     std::function<void(const std::string& name)> on_click);

  // The widget of a control; null for an unknown name.
  QWidget* Control(std::string_view name) const;

  // From now on, what the program writes into `controls` (lines appended to a list, a bar's
  // value, a label's text) is taken at once but shown at most once every `interval`: a run that
  // writes for every file would otherwise have the window repainted for every file. Texts read
  // back are always the latest. The window shows the latest state at the latest `interval` after
  // a change, whenever events are processed, and at once on ShowPending().
  void ShowAtFrameRate(std::set<std::string, std::less<>> controls,
                       std::chrono::milliseconds interval);
  // Puts every change kept back into the widgets now.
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
  std::map<std::string, QWidget*, std::less<>> widgets_;
  // Texts as the program set them, for the controls that show them with converted line breaks.
  std::map<std::string, std::string, std::less<>> texts_;
  // Changes kept back until the next frame.
  struct Pending {
    QString appended;  // lines for the end of a list
    bool caret_to_end = false;
    std::optional<int> value;     // a bar's value
    std::optional<QString> text;  // a label's text
  };
  bool Deferred(std::string_view control) const { return deferred_.count(control) != 0; }
  Pending& Defer(std::string_view control);
  void Show(QWidget* widget, Pending& pending);

  std::set<std::string, std::less<>> deferred_;
  std::map<std::string, Pending, std::less<>> pending_;
  QTimer* frame_ = nullptr;
  // Texts as the program set them in single-line text boxes, which the user may change.
  std::map<std::string, std::string, std::less<>> edit_texts_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_UI_QT_WIDGET_CONTROLS_H_
