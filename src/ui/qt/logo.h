#ifndef ACTUALIZA_UI_QT_LOGO_H_
#define ACTUALIZA_UI_QT_LOGO_H_

#include <QImage>

namespace actualiza {

// The program's logo, a 64 x 54 pixel picture of a software box with a disc in front of it. Also
// the windows' icon.
QImage LogoImage();

}  // namespace actualiza

#endif  // ACTUALIZA_UI_QT_LOGO_H_
