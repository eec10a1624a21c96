#include "update/in_use_message.h"

#include "platform/text.h"

namespace actualiza {
namespace {

// "A", "A y B", "A, B y C", or the first kMaxNamedHolders and "y N más".
std::string HolderList(const std::vector<std::string>& holders) {
  const size_t named = holders.size() > kMaxNamedHolders ? kMaxNamedHolders : holders.size();
  const size_t counted = holders.size() - named;
  std::string list;
  for (size_t i = 0; i < named; ++i) {
    if (i > 0) list += (counted == 0 && i + 1 == named) ? " y " : ", ";
    list += holders[i];
  }
  if (counted > 0) list += " y " + std::to_string(counted) + " más";
  return list;
}

}  // namespace

std::string InUseMessage(const std::string& target_name, const std::string& system_name,
                         const std::vector<std::string>& holders) {
  std::string text = "Error al tratar de actualizar: " + target_name +
                     " esta siendo usado por otra persona o programa";
  if (!holders.empty()) {
    text += kCr;
    text += holders.size() == 1 ? "Lo está usando: " : "Lo están usando: ";
    text += HolderList(holders);
  }
  text += kCr;
  text += "Favor de cerrar las todas las aplicaciones de " + system_name +
          " antes de ejecutar la actualización";
  return text;
}

}  // namespace actualiza
