#ifndef ACTUALIZA_UI_QT_WIDGET_CONTROLS_H_
#define ACTUALIZA_UI_QT_WIDGET_CONTROLS_H_

#include <QFont>
#include <QWidget>
#include <functional>
#include <map>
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
  // Builds every control of `layout` inside `client`, stacked as the table says, with the tab
  // order of its tab indexes (the others after them). `on_click` is called with a button's name
  // when it is clicked.
  void BuildControls(QWidget* client, const WindowSpec& layout,
                     std::function<void(const std::string& name)> on_click);

  // The widget of a control; null for an unknown name.
  QWidget* Control(std::string_view name) const;

  void SetText(std::string_view control, const std::string& text) override;
  std::string Text(std::string_view control) override;
  void SetEnabled(std::string_view control, bool enabled) override;
  void SetVisible(std::string_view control, bool visible) override;
  void BringToFront(std::string_view control) override;
  void SetFocus(std::string_view control) override;
  void SetFontPoints(std::string_view control, double points) override;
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
  // Texts as the program set them in single-line text boxes, which the user may change.
  std::map<std::string, std::string, std::less<>> edit_texts_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_UI_QT_WIDGET_CONTROLS_H_
