#ifndef ACTUALIZA_TESTS_UI_FAKE_SURFACE_H_
#define ACTUALIZA_TESTS_UI_FAKE_SURFACE_H_

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ui/control_surface.h"

namespace actualiza {

// A window's controls as plain state, for the behaviour tests.
class FakeSurface final : public ControlSurface {
 public:
  std::string title;
  std::map<std::string, std::string, std::less<>> texts;
  std::set<std::string, std::less<>> disabled;
  std::set<std::string, std::less<>> hidden_controls;
  std::map<std::string, double, std::less<>> font_points;
  std::map<std::string, std::string, std::less<>> pictures;
  std::map<std::string, int, std::less<>> maximum;
  std::map<std::string, int, std::less<>> value;
  std::map<std::string, size_t, std::less<>> caret;
  std::map<std::string, CheckState, std::less<>> checks;
  // Pages in the order they came to the front.
  std::vector<std::string> fronts;
  std::string focus;
  bool hidden = false;
  bool closed = false;
  // What the user does while the window is shown modally.
  std::function<Status()> on_show_modal = [] { return OkStatus(); };

  void SetTitle(const std::string& text) override { title = text; }
  // What a control shows of the text it is given; as it is, unless a test says otherwise.
  std::function<std::string(const std::string&)> display = nullptr;

  void SetText(std::string_view control, const std::string& text) override {
    texts[std::string(control)] = display ? display(text) : text;
  }
  std::string Text(std::string_view control) override {
    auto it = texts.find(control);
    return it == texts.end() ? std::string() : it->second;
  }
  void SetEnabled(std::string_view control, bool enabled) override {
    if (enabled) {
      disabled.erase(std::string(control));
    } else {
      disabled.insert(std::string(control));
    }
  }
  void SetVisible(std::string_view control, bool visible) override {
    if (visible) {
      hidden_controls.erase(std::string(control));
    } else {
      hidden_controls.insert(std::string(control));
    }
  }
  void BringToFront(std::string_view control) override { fronts.emplace_back(control); }
  void SetFocus(std::string_view control) override { focus = control; }
  void SetFontPoints(std::string_view control, double points) override {
    font_points[std::string(control)] = points;
  }
  void SetPicture(std::string_view control, const std::string& encoded) override {
    pictures[std::string(control)] = encoded;
  }
  void SetMaximum(std::string_view control, int m) override { maximum[std::string(control)] = m; }
  void SetValue(std::string_view control, int v) override { value[std::string(control)] = v; }
  void SetCaret(std::string_view control, size_t p) override { caret[std::string(control)] = p; }
  CheckState Check(std::string_view control) override {
    auto it = checks.find(control);
    return it == checks.end() ? CheckState::kUnchecked : it->second;
  }
  Status ShowModal() override { return on_show_modal(); }
  void Hide() override { hidden = true; }
  void Close() override { closed = true; }
};

}  // namespace actualiza

#endif  // ACTUALIZA_TESTS_UI_FAKE_SURFACE_H_
