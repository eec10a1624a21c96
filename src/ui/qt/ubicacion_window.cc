/*
 * Puts the Ubicacion behaviour on screen as a modal Qt dialog and carries events between the two.
 * Button clicks reach the behaviour through Clicked(), and the behaviour writes back through this
 * same object, which it receives as its view. ShowModal() blocks in exec() until Close() or an
 * accepted close event calls done().
 */
#include "ui/qt/ubicacion_window.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QIcon>
#include <QLocale>

#include "ui/control_names.h"
#include "ui/qt/event_guard.h"
#include "ui/qt/logo.h"
#include "ui/qt/text.h"
#include "ui/twips.h"

namespace actualiza {

std::string FormatStampForLocale(DateTime stamp) {
  CivilTime civil = ToCivil(stamp);
  QDate date(civil.year, civil.month, civil.day);
  QTime time(civil.hour, civil.minute, civil.second);
  QLocale locale;
  QString text = locale.toString(date, QLocale::ShortFormat);
  // A stamp of 14:30:00 gets a space and its time; one of 00:00:00 shows the date alone.
  if (time != QTime(0, 0)) text += QLatin1Char(' ') + locale.toString(time, QLocale::ShortFormat);
  return text.toStdString();
}

UbicacionWindow::UbicacionWindow(UpdateState& state, DialogServices& dialogs,
                                 FileSystem& file_system, UpdateRun run, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      behaviour_(state, dialogs, file_system, *this, std::move(run), FormatStampForLocale) {
  const WindowSpec& layout = UbicacionLayout();
  setObjectName(ToQString(std::string(layout.name)));
  setWindowTitle(ToQString(std::string(layout.design_title)));
  setWindowIcon(QIcon(QPixmap::fromImage(LogoImage())));
  setFixedSize(TwipsToPixels(layout.client_width), TwipsToPixels(layout.client_height));
  setModal(true);
  BuildControls(this, layout, [this](const std::string& name) { Clicked(name); });
  // Must follow BuildControls(): the frame timer takes its parent from a widget already built.
  ShowAtFrameRate(FrameRateControls(), kFrameInterval);
}

void UbicacionWindow::Clicked(const std::string& name) {
  GuardHandler([&] {
    behaviour_.Click(name);
    // The run's last state shows as soon as it has returned.
    if (name == control::kAceptar) ShowPending();
  });
}

void UbicacionWindow::SetTitle(const std::string& text) { setWindowTitle(ToQString(text)); }

Status UbicacionWindow::ShowModal() {
  SetFocus(InitialFocus(UbicacionLayout()));
  exec();
  return OkStatus();
}

// Changes still waiting for their frame go into the widgets first, so the window is up to date
// when it is next shown.
void UbicacionWindow::Hide() {
  ShowPending();
  hide();
}

void UbicacionWindow::Close() { done(QDialog::Accepted); }

// Does not call QDialog::reject(), so Esc by itself leaves the dialog open; while Salida is
// disabled, the key does nothing.
void UbicacionWindow::reject() {
  if (QWidget* salida = Control(control::kSalida); salida != nullptr && salida->isEnabled()) {
    Clicked(std::string(control::kSalida));
  }
}

void UbicacionWindow::closeEvent(QCloseEvent* event) {
  // Starts as false so that the window stays open unless QueryUnload() returns true.
  bool close = false;
  GuardHandler([&] { close = behaviour_.QueryUnload(); });
  if (close) {
    event->accept();
    done(QDialog::Accepted);
  } else {
    event->ignore();
  }
}

}  // namespace actualiza
