#include "ui/qt/frm_message_dialog.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include "ui/qt/event_guard.h"
#include "ui/qt/text.h"
#include "ui/twips.h"

namespace actualiza {

FrmMessageDialog::FrmMessageDialog(DialogServices& dialogs, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      behaviour_(dialogs, *this) {
  const WindowSpec& layout = FrmMessageLayout();
  setObjectName(ToQString(std::string(layout.name)));
  setWindowTitle(ToQString(std::string(layout.design_title)));
  setFixedSize(TwipsToPixels(layout.client_width), TwipsToPixels(layout.client_height));
  setModal(true);
  BuildControls(this, layout,
                [this](const std::string& name) { GuardHandler([&] { behaviour_.Click(name); }); });
}

void FrmMessageDialog::SetTitle(const std::string& text) { setWindowTitle(ToQString(text)); }

Status FrmMessageDialog::ShowModal() {
  SetFocus(InitialFocus(FrmMessageLayout()));
  exec();
  return OkStatus();
}

void FrmMessageDialog::Hide() { hide(); }

void FrmMessageDialog::Close() { done(QDialog::Accepted); }

void FrmMessageDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void FrmMessageDialog::closeEvent(QCloseEvent* event) {
  // A close leaves the answer at 0, which counts as "No".
  event->accept();
  done(QDialog::Rejected);
}

}  // namespace actualiza
