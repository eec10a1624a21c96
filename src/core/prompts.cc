#include "core/prompts.h"

#include "platform/text.h"

namespace actualiza {

Answer ConfirmExit(DialogServices& dialogs, const std::string& system_name, bool files_replaced) {
  const std::string title = "Actualización de " + system_name;
  if (files_replaced) {
    std::string text = "La actualización de " + system_name + " no ha sido completada: " + kCrLf +
                       "algunos archivos ya fueron actualizados." + kCrLf + kCrLf +
                       "Si sale del programa, ejecute de nuevo el programa de actualización " +
                       kCrLf + "para completar la actualización del sistema. " + kCrLf + kCrLf +
                       "¿ Desea salir del programa de actualización ?";
    return dialogs.ShowMessageBox(text, Icon::kQuestion, Buttons::kYesNo, title);
  }
  std::string text = std::string("La actualización no fué iniciada. Si sale de del programa ") +
                     kCrLf + "la actualización de " + system_name + " no realizará " + kCrLf +
                     "ningún cambio." + kCrLf + kCrLf +
                     "Puede ejecutar el programa de actualización mas tarde " + kCrLf +
                     "para actualizar el sistema. " + kCrLf + kCrLf +
                     "¿ Desea salir del programa de actualización ?";
  return dialogs.ShowMessageBox(text, Icon::kQuestion, Buttons::kYesNo, title);
}

void ShowInterruptedNotice(DialogServices& dialogs, const std::string& system_name,
                           bool files_replaced) {
  if (files_replaced) {
    std::string text = "La actualización de " + system_name + kCr +
                       "no fue completada: algunos archivos ya fueron actualizados." + kCrLf +
                       kCrLf + "Ejecute de nuevo la actualización de " + system_name + kCr +
                       "para completar la actualización";
    dialogs.ShowMessageBox(text, Icon::kError, Buttons::kOk, "Actualización de " + system_name);
    return;
  }
  std::string text = "La actualización de " + system_name + kCr + "interrumpio antes de iniciar." +
                     kCrLf + kCrLf + "Puede ejecutar la actualización de " + system_name + kCr +
                     "en otra ocasión para completar la actualización";
  dialogs.ShowMessageBox(text, Icon::kError, Buttons::kOk, "Actualización de " + system_name);
}

}  // namespace actualiza
