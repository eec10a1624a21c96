#ifndef ACTUALIZA_STARTUP_STARTUP_WINDOWS_H_
#define ACTUALIZA_STARTUP_STARTUP_WINDOWS_H_

#include <string>

#include "core/dialog_services.h"
#include "platform/error.h"

namespace actualiza {

// The windows that start-up drives: the splash backdrop, the previous-version question and the
// location and progress window. Front ends implement it; start-up owns it.
class StartupWindows {
 public:
  virtual ~StartupWindows() = default;
  // The captions of the backdrop's two title labels.
  virtual Status SetTitleLabels(const std::string& text) = 0;
  // The backdrop window's own title.
  virtual Status SetCaption(const std::string& text) = 0;
  // Shows the backdrop, maximized, not modally.
  virtual Status ShowBackdrop() = 0;
  // Paints the gradient and the small title, once.
  virtual Status PaintBackdrop() = 0;
  // Asks whether to update from the previous version: 1 for yes, 0 otherwise. Handles its own
  // failures (answering 0).
  virtual int Doit(const std::string& system_name) = 0;
  // Shows the location and progress window modally, owned by the backdrop, and returns once it
  // has closed, with the status the program should end with.
  virtual Result<ExitStatus> ShowLocationWindow() = 0;
};

}  // namespace actualiza

#endif  // ACTUALIZA_STARTUP_STARTUP_WINDOWS_H_
