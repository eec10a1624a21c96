#ifndef ACTUALIZA_UI_QT_TEXT_H_
#define ACTUALIZA_UI_QT_TEXT_H_

#include <QString>
#include <string>

namespace actualiza {

// The program keeps its texts as UTF-8.
inline QString ToQString(const std::string& text) { return QString::fromStdString(text); }

// A text as the toolkit shows it: CR LF and a lone CR become line breaks.
QString ToDisplayText(const std::string& text);

}  // namespace actualiza

#endif  // ACTUALIZA_UI_QT_TEXT_H_
