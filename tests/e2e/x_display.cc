#include "e2e/x_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <thread>

extern char** environ;

namespace actualiza {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& changes) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    size_t equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value.empty()) {
      merged.erase(name);
    } else {
      merged[name] = value;
    }
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : merged) result.push_back(name + "=" + value);
  return result;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts `argv` with the merged environment; `actions` may redirect its descriptors.
pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& changes,
            const posix_spawn_file_actions_t* actions) {
  std::vector<std::string> args = argv;
  std::vector<std::string> environment = MergedEnvironment(changes);
  std::vector<char*> arg_pointers = Pointers(args);
  std::vector<char*> env_pointers = Pointers(environment);
  pid_t pid = -1;
  if (posix_spawnp(&pid, arg_pointers[0], actions, nullptr, arg_pointers.data(),
                   env_pointers.data()) != 0) {
    return -1;
  }
  return pid;
}

// Reads what `fd` delivers until end of file or `deadline`.
std::string ReadUntil(int fd, Clock::time_point deadline, bool stop_at_newline) {
  std::string text;
  while (Clock::now() < deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
    char buffer[4096];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
    if (stop_at_newline && text.find('\n') != std::string::npos) break;
  }
  return text;
}

}  // namespace

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    if (!directory.empty() && access((directory + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& environment)
    : pid_(Spawn(argv, environment, nullptr)) {}

ChildProcess::~ChildProcess() { Kill(); }

bool ChildProcess::Running() {
  if (pid_ <= 0 || reaped_) return false;
  if (waitpid(pid_, &wait_status_, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

std::optional<int> ChildProcess::WaitExit(milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (Running()) {
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(20));
  }
  if (!reaped_ || !WIFEXITED(wait_status_)) return std::nullopt;
  return WEXITSTATUS(wait_status_);
}

void ChildProcess::Stop(milliseconds grace) {
  if (!Running()) return;
  kill(pid_, SIGTERM);
  if (!WaitExit(grace).has_value()) Kill();
}

void ChildProcess::Kill() {
  if (!Running()) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, &wait_status_, 0);
  reaped_ = true;
}

std::optional<std::string> Capture(const std::vector<std::string>& argv,
                                   const std::map<std::string, std::string>& environment,
                                   milliseconds limit) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = Spawn(argv, environment, &actions);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (pid <= 0) {
    close(out[0]);
    return std::nullopt;
  }
  const Clock::time_point deadline = Clock::now() + limit;
  std::string text = ReadUntil(out[0], deadline, false);
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

VirtualDisplay::VirtualDisplay() {
  // Each server is started on a display number chosen here, never found by the server's own
  // search: a searching server tries to bind every display it passes, and with tests starting
  // servers side by side, a program now and then could not connect to the display that had
  // answered its test just before. A server given its number takes the display's lock file
  // first and ends at once when another holds it, touching nothing; the next number is tried
  // then (a lock file left by a server that is gone is the server's own to take over). Numbers
  // start at one of this process's own, so that tests started together seldom meet. The server
  // does not reset when its last client leaves (-noreset): between the check that it answers
  // and the start of the program under test no client is connected, and a reset then is one
  // more thing that a loaded machine could make the program meet half done.
  const int first = 200 + static_cast<int>(getpid() % 500) * 8;
  for (int number = first; number < first + 64 && !ready(); ++number) {
    name_ = ":" + std::to_string(number);
    server_.emplace(std::vector<std::string>{"Xvfb", name_, "-screen", "0", "1024x768x24",
                                             "-nolisten", "tcp", "-noreset"});
    // Ready once a client is served; a server that ended found the display taken.
    const Clock::time_point deadline = Clock::now() + milliseconds(20000);
    bool answered = false;
    while (!answered && server_->Running() && Clock::now() < deadline) {
      answered = Xdotool({"getdisplaygeometry"}).has_value();
      if (!answered) std::this_thread::sleep_for(milliseconds(50));
    }
    if (!answered) {
      server_.reset();
      name_.clear();
    }
  }
}

VirtualDisplay::~VirtualDisplay() {
  // Asked to end, the server removes its lock file and socket; killed, it would leave them.
  if (server_) server_->Stop(milliseconds(3000));
}

bool VirtualDisplay::Answers(milliseconds limit) {
  if (!ready()) return false;
  const Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    if (Xdotool({"getdisplaygeometry"}).has_value()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(100));
  }
}

std::optional<std::string> VirtualDisplay::Xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Capture(argv, {{"DISPLAY", name_}});
}

std::vector<std::string> VirtualDisplay::Windows(const std::string& title) {
  std::vector<std::string> windows;
  // xdotool exits non-zero when nothing matches.
  std::optional<std::string> found = Xdotool({"search", "--onlyvisible", "--name", title});
  std::stringstream lines(found.value_or(""));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty()) windows.push_back(line);
  }
  return windows;
}

std::optional<std::string> VirtualDisplay::WaitForWindow(const std::string& title,
                                                         milliseconds limit, size_t at_least) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    std::vector<std::string> windows = Windows(title);
    if (windows.size() >= at_least) {
      std::optional<std::string> narrowest;
      int narrowest_width = INT_MAX;
      for (const std::string& window : windows) {
        std::string shell = Xdotool({"getwindowgeometry", "--shell", window}).value_or("");
        size_t at = shell.find("WIDTH=");
        if (at == std::string::npos) continue;
        int width = std::atoi(shell.c_str() + at + 6);
        if (width < narrowest_width) {
          narrowest_width = width;
          narrowest = window;
        }
      }
      if (narrowest) return narrowest;
    }
    std::this_thread::sleep_for(milliseconds(100));
  }
  return std::nullopt;
}

std::optional<std::string> VirtualDisplay::WaitForNewWindow(const std::string& title,
                                                            const std::vector<std::string>& known,
                                                            milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  do {
    for (const std::string& window : Windows(title)) {
      if (std::find(known.begin(), known.end(), window) == known.end()) return window;
    }
    std::this_thread::sleep_for(milliseconds(100));
  } while (Clock::now() < deadline);
  return std::nullopt;
}

bool VirtualDisplay::PressKey(const std::string& window, const std::string& key) {
  std::string focus = Xdotool({"getwindowfocus"}).value_or("");
  while (!focus.empty() && focus.back() == '\n') focus.pop_back();
  if (focus != window && !Xdotool({"windowfocus", "--sync", window})) return false;
  // The toolkit learns of a focus change from its event queue; give it a moment to take it in.
  std::this_thread::sleep_for(milliseconds(300));
  return Xdotool({"key", "--clearmodifiers", key}).has_value();
}

bool VirtualDisplay::PressUntil(const std::string& window, const std::string& key,
                                const std::function<bool()>& done, milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (!PressKey(window, key)) return false;
    const Clock::time_point retry = std::min(deadline, Clock::now() + milliseconds(5000));
    while (Clock::now() < retry) {
      if (done()) return true;
      std::this_thread::sleep_for(milliseconds(50));
    }
  }
  return done();
}

}  // namespace actualiza
