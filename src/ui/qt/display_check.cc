#include "ui/qt/display_check.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/dialog_services.h"

namespace actualiza {
namespace {

QtMessageHandler previous_handler = nullptr;

// What the toolkit wrote while it looked for the display: it goes out once the display is
// reached, and not at all when it is not, so that the person reads only the sentence that says
// what is wrong, and not the toolkit's own lines, in English, about the plugins it tried.
struct HeldMessage {
  QtMsgType type;
  std::string category;
  QString text;
};
std::vector<HeldMessage>& Held() {
  static std::vector<HeldMessage> held;
  return held;
}

void NoDisplayHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    Held().push_back({type, context.category != nullptr ? context.category : "", message});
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

void DisplayReached() {
  qInstallMessageHandler(previous_handler);
  std::vector<HeldMessage> held;
  held.swap(Held());
  if (previous_handler == nullptr) return;
  for (const HeldMessage& message : held) {
    const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
    previous_handler(message.type, context, message.text);
  }
}

}  // namespace actualiza
