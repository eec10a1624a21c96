#ifndef ACTUALIZA_CORE_PROGRESS_VIEW_H_
#define ACTUALIZA_CORE_PROGRESS_VIEW_H_

#include <cstddef>
#include <string>

namespace actualiza {

enum class CheckState { kUnchecked, kChecked, kGrayed };

// The controls of the location and progress window that the update run writes to and reads
// from, and nothing else of the window. The window implements it; tests record it. Changes show
// the next time window events are processed or a box is shown.
class ProgressView {
 public:
  virtual ~ProgressView() = default;
  // The run has taken the target directory and begins its work: the window shows its progress
  // page. Called before anything else of the view, and before the run handles events. A run that
  // does not begin (another process updates the directory) leaves the window as it was.
  virtual void RunBegins() {}
  // Descripcion: the run's current step, two lines joined by a single CR. Replaced, never appended.
  virtual void SetDescripcion(const std::string& text) = 0;
  // Progreso: minimum 0.
  virtual void SetProgresoMax(int maximum) = 0;
  virtual void SetProgresoValue(int value) = 0;
  // txtFIles: the list of files, lines ending in CR LF.
  virtual std::string FilesText() = 0;
  virtual void SetFilesText(const std::string& text) = 0;
  // Moves the caret (selection start) to `position`, a count of characters of FilesText().
  virtual void SetFilesCaret(size_t position) = 0;
  // Appends `text` to txtFIles. The run appends a line per installed file; a view whose list can
  // grow in place should override this, since rewriting the whole list each time costs time
  // quadratic in the number of files.
  virtual void AppendFilesText(const std::string& text) { SetFilesText(FilesText() + text); }
  // Moves the caret behind the last character of txtFIles. Override together with
  // AppendFilesText when the view knows its length without reading its text.
  virtual void MoveFilesCaretToEnd() {
    size_t characters = 0;
    for (char c : FilesText()) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    SetFilesCaret(characters);
  }
  // Label2: the run's result sentence on the finish page.
  virtual void SetLabel2(const std::string& text) = 0;
  // Check1: the full-update box; anything but unchecked installs every file.
  virtual CheckState Check1State() = 0;
  // Hides the location and progress window.
  virtual void Hide() = 0;
};

}  // namespace actualiza

#endif  // ACTUALIZA_CORE_PROGRESS_VIEW_H_
