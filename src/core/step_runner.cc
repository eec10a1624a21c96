#include "core/step_runner.h"

namespace actualiza {

StepOutcome ErrorPolicy::Run(const std::function<Status()>& step) {
  for (;;) {
    Status status = step();
    if (status.ok()) return StepOutcome::kDone;
    const Error& error = status.error();
    if (make_room_ && IsNoSpace(error) && make_room_()) continue;
    bool access = error.kind == ErrorKind::kAccess;
    std::string text = access ? "No se puede actualizar " + name_part_() +
                                    ": Error al tratar de accesar a ruta o archivo"
                              : error.description;
    Answer answer = dialogs_.ShowMessageBox(text, Icon::kError, Buttons::kRetryCancel, std::nullopt);
    if (answer == Answer::kRetry) continue;
    return access ? StepOutcome::kAbandoned : StepOutcome::kSkipped;
  }
}

}  // namespace actualiza
