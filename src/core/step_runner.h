#ifndef ACTUALIZA_CORE_STEP_RUNNER_H_
#define ACTUALIZA_CORE_STEP_RUNNER_H_

#include <functional>
#include <string>

#include "core/dialog_services.h"
#include "platform/error.h"

namespace actualiza {

enum class StepOutcome {
  kDone,       // the step succeeded, perhaps after being repeated
  kSkipped,    // the step failed and the caller goes on with the step after it
  kAbandoned,  // the step failed and the caller must give up at once
};

enum class TestOutcome {
  kTrue,       // the condition holds, or its failure was skipped (a skipped test counts as holding)
  kFalse,      // the condition does not hold
  kAbandoned,  // the test failed and the caller must give up at once
};

// Runs one numbered step of a procedure under an error policy, which decides what a failing step
// leads to. Procedures list their steps as calls through a runner, in order.
class StepRunner {
 public:
  virtual ~StepRunner() = default;

  // Runs `step` until it succeeds or the policy stops repeating it.
  virtual StepOutcome Run(const std::function<Status()>& step) = 0;

  // Runs a test step. A failing test that is skipped counts as holding.
  TestOutcome Test(const std::function<Result<bool>()>& condition) {
    bool holds = true;
    StepOutcome outcome = Run([&]() -> Status {
      Result<bool> r = condition();
      if (!r.ok()) return r.error();
      holds = *r;
      return OkStatus();
    });
    if (outcome == StepOutcome::kAbandoned) return TestOutcome::kAbandoned;
    if (outcome == StepOutcome::kSkipped) return TestOutcome::kTrue;
    return holds ? TestOutcome::kTrue : TestOutcome::kFalse;
  }
};

// The update run's policy: a failing step shows a box with Retry and Cancel. Retry repeats the
// step. Cancel after a path or file access error abandons the run; after any other error it
// skips the step.
class ErrorPolicy final : public StepRunner {
 public:
  // `name_part` gives the name shown in the access-error box: the target name of the record being
  // handled, or empty.
  // A step that fails for lack of room on the disk is tried again at once, before any box, when
  // `make_room` (if given) freed some: true when it did.
  ErrorPolicy(DialogServices& dialogs, std::function<std::string()> name_part,
              std::function<bool()> make_room = nullptr)
      : dialogs_(dialogs), name_part_(std::move(name_part)), make_room_(std::move(make_room)) {}

  StepOutcome Run(const std::function<Status()>& step) override;

 private:
  DialogServices& dialogs_;
  std::function<std::string()> name_part_;
  std::function<bool()> make_room_;
};

// A policy that skips every failing step without a word.
class SkipSilently final : public StepRunner {
 public:
  StepOutcome Run(const std::function<Status()>& step) override {
    return step().ok() ? StepOutcome::kDone : StepOutcome::kSkipped;
  }
};

}  // namespace actualiza

#endif  // ACTUALIZA_CORE_STEP_RUNNER_H_
