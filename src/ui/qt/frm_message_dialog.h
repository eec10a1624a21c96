#ifndef ACTUALIZA_UI_QT_FRM_MESSAGE_DIALOG_H_
#define ACTUALIZA_UI_QT_FRM_MESSAGE_DIALOG_H_

#include <QDialog>

#include "ui/frm_message.h"
#include "ui/qt/widget_controls.h"

namespace actualiza {

// The previous-version question, built from FrmMessageLayout(): "Si" has the focus when it opens,
// Enter presses the button that has the focus, and Esc does nothing.
class FrmMessageDialog final : public QDialog, public WidgetControls {
 public:
  explicit FrmMessageDialog(DialogServices& dialogs, QWidget* owner = nullptr);

  FrmMessage& behaviour() { return behaviour_; }

  void SetTitle(const std::string& text) override;
  Status ShowModal() override;
  void Hide() override;
  void Close() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  FrmMessage behaviour_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_UI_QT_FRM_MESSAGE_DIALOG_H_
