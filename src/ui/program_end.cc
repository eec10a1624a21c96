#include "ui/program_end.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace actualiza {

namespace {

std::optional<ExitStatus> recorded_end;

[[noreturn]] void EndOnDefect(const char* what) {
  std::fprintf(stderr, "actualiza: %s\n", what);
  std::fflush(nullptr);
  std::_Exit(static_cast<int>(ExitStatus::kFailure));
}

}  // namespace

void RunEventHandler(const std::function<void()>& handler, ProgramEndWake wake) {
  try {
    handler();
  } catch (const ProgramEnded& ended) {
    if (!recorded_end) recorded_end = ended.status;
    if (wake != nullptr) wake();
  } catch (const std::exception& e) {
    EndOnDefect(e.what());
  } catch (...) {
    EndOnDefect("unexpected exception");
  }
}

bool ProgramEndPending() { return recorded_end.has_value(); }

std::optional<ExitStatus> TakeProgramEnd() {
  std::optional<ExitStatus> end = recorded_end;
  recorded_end.reset();
  return end;
}

void RethrowProgramEnd() {
  if (std::optional<ExitStatus> end = TakeProgramEnd()) throw ProgramEnded{*end};
}

}  // namespace actualiza
