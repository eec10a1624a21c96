#ifndef ACTUALIZA_TESTS_SUPPORT_RUN_WRITES_H_
#define ACTUALIZA_TESTS_SUPPORT_RUN_WRITES_H_

#include <functional>
#include <string>
#include <vector>

#include "core/progress_view.h"

namespace actualiza {

// Writes to `view` what an update run writes for each of `files` installed files (its step, its
// list line, the caret, the bar), calling `pump` after each file as the run handles window
// events. Returns the files' names in the order written.
inline std::vector<std::string> WriteAsARunDoes(ProgressView& view, int files,
                                                const std::function<void()>& pump) {
  std::vector<std::string> names;
  for (int i = 0; i < files; ++i) {
    const std::string name = "archivo" + std::to_string(i) + ".dll";
    view.SetDescripcion("Descomprimiendo:\r" + name);
    view.AppendFilesText(name + "\r\n");
    view.MoveFilesCaretToEnd();
    view.SetProgresoValue(i + 1);
    pump();
    names.push_back(name);
  }
  return names;
}

}  // namespace actualiza

#endif  // ACTUALIZA_TESTS_SUPPORT_RUN_WRITES_H_
