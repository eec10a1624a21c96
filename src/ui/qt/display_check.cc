#include "ui/qt/display_check.h"

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

#include "core/dialog_services.h"

namespace actualiza {
namespace {

QtMessageHandler previous_handler = nullptr;

void NoDisplayHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    if (previous_handler != nullptr) previous_handler(type, context, message);
    return;
  }
  std::fputs(
      "actualiza: no hay una pantalla disponible; el instalador necesita una sesión gráfica "
      "(DISPLAY o WAYLAND_DISPLAY).\n",
      stderr);
  std::fflush(stderr);
  std::_Exit(static_cast<int>(ExitStatus::kFailure));
}

}  // namespace

void ExpectDisplay() { previous_handler = qInstallMessageHandler(NoDisplayHandler); }

void DisplayReached() { qInstallMessageHandler(previous_handler); }

}  // namespace actualiza
