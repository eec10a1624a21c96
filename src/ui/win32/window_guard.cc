#include "ui/win32/window_guard.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace actualiza {

namespace {
std::optional<ExitStatus> recorded_end;
}  // namespace

void GuardHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const ProgramEnded& ended) {
    if (!recorded_end) recorded_end = ended.status;
    // Wakes the modal loop that waits for a message, so that it sees the end.
    ::PostThreadMessageW(::GetCurrentThreadId(), WM_NULL, 0, 0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "actualiza: %s\n", e.what());
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(ExitStatus::kFailure));
  } catch (...) {
    std::fprintf(stderr, "actualiza: unexpected exception\n");
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(ExitStatus::kFailure));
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
