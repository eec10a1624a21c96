#ifndef ACTUALIZA_UI_CONTROL_NAMES_H_
#define ACTUALIZA_UI_CONTROL_NAMES_H_

#include <string_view>

namespace actualiza {

// The title of the program's own message boxes.
inline constexpr char kProgramTitle[] = "Actualización";

// The names of the windows and of their controls, as the layout tables give them and as the
// behaviour and the front ends address them. Code names a control only through these, so that a
// misspelt name fails to compile instead of addressing nothing.
namespace control {

// Windows.
inline constexpr std::string_view kPresentacion = "Presentacion";
inline constexpr std::string_view kUbicacion = "Ubicacion";
inline constexpr std::string_view kFrmMessage = "frmMessage";

// Presentacion: the title and its shadow.
inline constexpr std::string_view kLblFrente = "lblFrente";
inline constexpr std::string_view kLblSombra = "lblSombra";

// Ubicacion: the client area.
inline constexpr std::string_view kCheck1 = "Check1";
inline constexpr std::string_view kSalida = "Salida";
inline constexpr std::string_view kAceptar = "Aceptar";
inline constexpr std::string_view kLabel1 = "Label1";
inline constexpr std::string_view kLine1 = "Line1";
inline constexpr std::string_view kLine2 = "Line2";
// Ubicacion: the pages, welcome (Frame2), progress (Frame1) and finish (Frame3).
inline constexpr std::string_view kFrame1 = "Frame1";
inline constexpr std::string_view kFrame2 = "Frame2";
inline constexpr std::string_view kFrame3 = "Frame3";
// Ubicacion: the welcome page, with the directory group (Frame).
inline constexpr std::string_view kPicture1 = "Picture1";
inline constexpr std::string_view kImage1 = "Image1";
inline constexpr std::string_view kLabel5 = "Label5";
inline constexpr std::string_view kDesc = "Desc";
inline constexpr std::string_view kFrame = "Frame";
inline constexpr std::string_view kCambiar = "Cambiar";
inline constexpr std::string_view kDestino = "Destino";
// Ubicacion: the progress page.
inline constexpr std::string_view kTxtFiles = "txtFIles";
inline constexpr std::string_view kProgreso = "Progreso";
inline constexpr std::string_view kLabel4 = "Label4";
inline constexpr std::string_view kDescripcion = "Descripcion";
inline constexpr std::string_view kTitulo = "Titulo";
// Ubicacion: the finish page.
inline constexpr std::string_view kLabel3 = "Label3";
inline constexpr std::string_view kLabel2 = "Label2";

// frmMessage (with a Label1 of its own): the logo and the answers "yes" (index 0) and "no"
// (index 1).
inline constexpr std::string_view kImage2 = "Image2";
inline constexpr std::string_view kCommand1Si = "Command1(0)";
inline constexpr std::string_view kCommand1No = "Command1(1)";

}  // namespace control

}  // namespace actualiza

#endif  // ACTUALIZA_UI_CONTROL_NAMES_H_
