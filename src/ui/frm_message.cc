#include "ui/frm_message.h"

#include "ui/control_names.h"

namespace actualiza {

namespace {
constexpr std::string_view kPlaceholder = "<Nombre del sistema>";

std::string ReplaceAll(std::string text, std::string_view what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}
}  // namespace

int FrmMessage::Doit(const std::string& p_sSystema) {
  answer_ = 0;
  surface_.SetTitle(p_sSystema);
  surface_.SetText(control::kLabel1,
                   ReplaceAll(surface_.Text(control::kLabel1), kPlaceholder, p_sSystema));
  Status shown = surface_.ShowModal();
  if (!shown.ok()) {
    dialogs_.ShowMessageBox(shown.error().description, Icon::kError, Buttons::kOk, std::nullopt);
    return 0;
  }
  return answer_;
}

void FrmMessage::ShowLogo(const std::string& encoded) {
  if (!encoded.empty()) surface_.SetPicture(control::kImage2, encoded);
}

void FrmMessage::Command1Click(int index) {
  answer_ = index == 0 ? 1 : 0;
  surface_.Close();
}

void FrmMessage::Click(std::string_view button) {
  if (button == control::kCommand1Si) {
    Command1Click(0);
  } else if (button == control::kCommand1No) {
    Command1Click(1);
  }
}

}  // namespace actualiza
