#include <gtest/gtest.h>

#include "core/prompts.h"
#include "core/step_runner.h"
#include "support/scripted_dialogs.h"

namespace actualiza {
namespace {

TEST(PromptsTest, ConfirmExitAsksWithTheExactText) {
  ScriptedDialogs dialogs;
  dialogs.Answer(Answer::kNo);
  EXPECT_EQ(ConfirmExit(dialogs, "Nómina"), Answer::kNo);
  ASSERT_EQ(dialogs.boxes().size(), 1u);
  const auto& box = dialogs.boxes()[0];
  EXPECT_EQ(box.text,
            "La actualización no fué iniciada. Si sale de del programa \r\n"
            "la actualización de Nómina no realizará \r\n"
            "ningún cambio.\r\n\r\n"
            "Puede ejecutar el programa de actualización mas tarde \r\n"
            "para actualizar el sistema. \r\n\r\n"
            "¿ Desea salir del programa de actualización ?");
  EXPECT_EQ(box.icon, Icon::kQuestion);
  EXPECT_EQ(box.buttons, Buttons::kYesNo);
  EXPECT_EQ(box.title, "Actualización de Nómina");
}

// Once files were replaced, leaving no longer leaves the system as it was: both texts say so, with
// the same icons, buttons and titles as before any change.
TEST(PromptsTest, AfterReplacementsTheTextsSayTheUpdateWasNotCompleted) {
  ScriptedDialogs dialogs;
  dialogs.Answer(Answer::kYes);
  EXPECT_EQ(ConfirmExit(dialogs, "Nómina", true), Answer::kYes);
  ShowInterruptedNotice(dialogs, "Nómina", true);
  ASSERT_EQ(dialogs.boxes().size(), 2u);
  const auto& question = dialogs.boxes()[0];
  EXPECT_EQ(question.text,
            "La actualización de Nómina no ha sido completada: \r\n"
            "algunos archivos ya fueron actualizados.\r\n\r\n"
            "Si sale del programa, ejecute de nuevo el programa de actualización \r\n"
            "para completar la actualización del sistema. \r\n\r\n"
            "¿ Desea salir del programa de actualización ?");
  EXPECT_EQ(question.icon, Icon::kQuestion);
  EXPECT_EQ(question.buttons, Buttons::kYesNo);
  EXPECT_EQ(question.title, "Actualización de Nómina");
  const auto& notice = dialogs.boxes()[1];
  EXPECT_EQ(notice.text,
            "La actualización de Nómina\rno fue completada: algunos archivos ya fueron "
            "actualizados.\r\n\r\nEjecute de nuevo la actualización de Nómina\rpara completar la "
            "actualización");
  EXPECT_EQ(notice.icon, Icon::kError);
  EXPECT_EQ(notice.buttons, Buttons::kOk);
  EXPECT_EQ(notice.title, "Actualización de Nómina");
}

TEST(PromptsTest, InterruptedNoticeWithAnEmptySystemName) {
  ScriptedDialogs dialogs;
  ShowInterruptedNotice(dialogs, "");
  ASSERT_EQ(dialogs.boxes().size(), 1u);
  const auto& box = dialogs.boxes()[0];
  EXPECT_EQ(box.text,
            "La actualización de \rinterrumpio antes de iniciar.\r\n\r\n"
            "Puede ejecutar la actualización de \ren otra ocasión para completar la actualización");
  EXPECT_EQ(box.icon, Icon::kError);
  EXPECT_EQ(box.buttons, Buttons::kOk);
  EXPECT_EQ(box.title, "Actualización de ");
}

Error AccessError() { return Error{ErrorKind::kAccess, "Permiso denegado", 13}; }
Error OtherError() { return Error{ErrorKind::kOther, "Error de entrada/salida", 5}; }

TEST(ErrorPolicyTest, RetryRepeatsTheStepUntilItSucceeds) {
  ScriptedDialogs dialogs;
  dialogs.Answers({Answer::kRetry, Answer::kRetry});
  ErrorPolicy policy(dialogs, [] { return std::string("Reportes.dll"); });
  int calls = 0;
  StepOutcome outcome = policy.Run([&]() -> Status {
    return ++calls < 3 ? Status(calls == 1 ? AccessError() : OtherError()) : OkStatus();
  });
  EXPECT_EQ(outcome, StepOutcome::kDone);
  EXPECT_EQ(calls, 3);
  ASSERT_EQ(dialogs.boxes().size(), 2u);
  EXPECT_EQ(dialogs.boxes()[0].text,
            "No se puede actualizar Reportes.dll: Error al tratar de accesar a ruta o archivo");
  EXPECT_EQ(dialogs.boxes()[0].buttons, Buttons::kRetryCancel);
  EXPECT_EQ(dialogs.boxes()[0].icon, Icon::kError);
  EXPECT_FALSE(dialogs.boxes()[0].title.has_value());
  EXPECT_EQ(dialogs.boxes()[1].text, "Error de entrada/salida");
}

TEST(ErrorPolicyTest, CancelAbandonsAfterAccessErrorsAndSkipsOtherwise) {
  ScriptedDialogs dialogs;
  dialogs.Answers({Answer::kCancel, Answer::kCancel});
  ErrorPolicy policy(dialogs, [] { return std::string(); });
  EXPECT_EQ(policy.Run([] { return Status(AccessError()); }), StepOutcome::kAbandoned);
  EXPECT_EQ(policy.Run([] { return Status(OtherError()); }), StepOutcome::kSkipped);
  EXPECT_EQ(dialogs.boxes()[0].text,
            "No se puede actualizar : Error al tratar de accesar a ruta o archivo");
}

TEST(ErrorPolicyTest, ASkippedTestCountsAsHolding) {
  ScriptedDialogs dialogs;
  dialogs.Answers({Answer::kCancel, Answer::kCancel});
  ErrorPolicy policy(dialogs, [] { return std::string(); });
  EXPECT_EQ(policy.Test([]() -> Result<bool> { return false; }), TestOutcome::kFalse);
  EXPECT_EQ(policy.Test([]() -> Result<bool> { return OtherError(); }), TestOutcome::kTrue);
  EXPECT_EQ(policy.Test([]() -> Result<bool> { return AccessError(); }), TestOutcome::kAbandoned);
}

}  // namespace
}  // namespace actualiza
