/*
 * Turns the program's UTF-8 text into a QString with uniform line breaks.
 */
#include "ui/qt/text.h"

namespace actualiza {

QString ToDisplayText(const std::string& text) {
  QString shown = QString::fromStdString(text);
  // Pairs go first, or CR LF would become two breaks.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

}  // namespace actualiza
