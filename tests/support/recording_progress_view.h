#ifndef ACTUALIZA_TESTS_SUPPORT_RECORDING_PROGRESS_VIEW_H_
#define ACTUALIZA_TESTS_SUPPORT_RECORDING_PROGRESS_VIEW_H_

#include <string>
#include <vector>

#include "core/progress_view.h"

namespace actualiza {

// A progress view that keeps the controls' state and records every change, in order.
class RecordingProgressView final : public ProgressView {
 public:
  std::string descripcion;
  int progreso_max = 0;
  int progreso_value = 0;
  std::string files_text;
  size_t files_caret = 0;
  std::string label2 = "La actualización  finalizó satisfactoriamente";
  CheckState check1 = CheckState::kUnchecked;
  bool hidden = false;
  // "Descripcion=...", "Progreso.Max=...", "Progreso.Value=...", "txtFIles=...",
  // "txtFIles.Caret=...", "Label2=...", "Hide".
  std::vector<std::string> changes;

  // How many times the run said it began.
  int run_begins = 0;

  void RunBegins() override { ++run_begins; }
  void SetDescripcion(const std::string& text) override {
    descripcion = text;
    changes.push_back("Descripcion=" + text);
  }
  void SetProgresoMax(int maximum) override {
    progreso_max = maximum;
    changes.push_back("Progreso.Max=" + std::to_string(maximum));
  }
  void SetProgresoValue(int value) override {
    progreso_value = value;
    changes.push_back("Progreso.Value=" + std::to_string(value));
  }
  std::string FilesText() override { return files_text; }
  void SetFilesText(const std::string& text) override {
    files_text = text;
    changes.push_back("txtFIles=" + text);
  }
  void SetFilesCaret(size_t position) override {
    files_caret = position;
    changes.push_back("txtFIles.Caret=" + std::to_string(position));
  }
  void SetLabel2(const std::string& text) override {
    label2 = text;
    changes.push_back("Label2=" + text);
  }
  CheckState Check1State() override { return check1; }
  void Hide() override {
    hidden = true;
    changes.push_back("Hide");
  }
};

}  // namespace actualiza

#endif  // ACTUALIZA_TESTS_SUPPORT_RECORDING_PROGRESS_VIEW_H_
