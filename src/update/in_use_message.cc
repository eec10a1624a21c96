#include "update/in_use_message.h"

#include "platform/text.h"

namespace actualiza {

std::string InUseMessage(const std::string& target_name, const std::string& system_name,
                         const std::vector<std::string>& holders) {
  std::string text = "Error al tratar de actualizar: " + target_name +
                     " esta siendo usado por otra persona o programa";
  if (!holders.empty()) {
    text += kCr;
    text += "Lo está usando: ";
    for (size_t i = 0; i < holders.size(); ++i) {
      if (i > 0) text += ", ";
      text += holders[i];
    }
  }
  text += kCr;
  text += "Favor de cerrar las todas las aplicaciones de " + system_name +
          " antes de ejecutar la actualización";
  return text;
}

}  // namespace actualiza
