#ifndef ACTUALIZA_TESTS_E2E_X_DISPLAY_H_
#define ACTUALIZA_TESTS_E2E_X_DISPLAY_H_

// Runs real programs in a virtual X server of their own and presses keys in their windows, as a
// user at the screen would. Every wait is bounded: a program that hangs is killed, not waited for.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace actualiza {

using std::chrono::milliseconds;

// Whether `program` is found on the PATH.
bool OnPath(const std::string& program);

// A child process started with the given environment changes (an empty value removes the name).
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv,
               const std::map<std::string, std::string>& environment = {});
  ~ChildProcess();  // kills the process when it is still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool Running();
  // The exit status once the process has ended within `limit`; nullopt when it is still running
  // then (it is left running) or ended by a signal.
  std::optional<int> WaitExit(milliseconds limit);
  // Asks the process to end (SIGTERM) and kills it when it has not ended within `grace`.
  void Stop(milliseconds grace);
  void Kill();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int wait_status_ = 0;
};

// Runs a command to its end, at most `limit`, and returns its standard output; nullopt when it
// failed to start, exited non-zero or ran out of time.
std::optional<std::string> Capture(const std::vector<std::string>& argv,
                                   const std::map<std::string, std::string>& environment,
                                   milliseconds limit = milliseconds(10000));

// A virtual X server on a free display, stopped when the object goes.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();

  bool ready() const { return !name_.empty(); }
  // ":N".
  const std::string& name() const { return name_; }
  // Whether a client can connect to the display now, tried for up to `limit`: a server that
  // said it was ready may still have gone since.
  bool Answers(milliseconds limit);

  // The visible windows whose title matches the extended regular expression `title`.
  std::vector<std::string> Windows(const std::string& title);
  // Waits up to `limit` for a visible window matching `title` and returns the narrowest one
  // (the backdrop spans the screen; the dialogs in front of it are smaller).
  std::optional<std::string> WaitForWindow(const std::string& title, milliseconds limit,
                                           size_t at_least = 1);
  // Waits up to `limit` for a visible window matching `title` that is none of `known`.
  std::optional<std::string> WaitForNewWindow(const std::string& title,
                                              const std::vector<std::string>& known,
                                              milliseconds limit);
  // Gives `window` the keyboard focus and presses `key` (an X key name: Return, Escape...).
  bool PressKey(const std::string& window, const std::string& key);
  // Presses `key` in `window` until `done` holds, again every few seconds in case a press was
  // lost on its way, for at most `limit`. Only for keys that do nothing when pressed twice.
  bool PressUntil(const std::string& window, const std::string& key,
                  const std::function<bool()>& done, milliseconds limit);

 private:
  std::optional<std::string> Xdotool(const std::vector<std::string>& args);

  std::optional<ChildProcess> server_;
  std::string name_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_TESTS_E2E_X_DISPLAY_H_
