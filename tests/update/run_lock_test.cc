// One run per target directory, across processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/create_file.h"
#include "update/run_fixture.h"

namespace actualiza {
namespace {

// Another process that takes the directory as a run does and keeps it until it is killed.
class OtherRun {
 public:
  explicit OtherRun(const std::string& directory) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      Result<std::unique_ptr<DirectoryLock>> lock =
          LockFolderAt(SystemFileSystem(), directory, kRunLockFileName);
      char held = lock.ok() && *lock != nullptr ? '1' : '0';
      static_cast<void>(::write(ready[1], &held, 1));
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char held = '0';
    EXPECT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    held_ = held == '1';
  }
  ~OtherRun() { Kill(); }

  bool held() const { return held_; }
  // Ends the process as a crash would: it releases nothing itself.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  bool held_ = false;
};

class RunLockTest : public RunTest {};

TEST_F(RunLockTest, ARunInAnotherProcessKeepsThisOneFromStarting) {
  Make({F("a.txt", "a nuevo")});
  WriteFileBytes(JoinPath(target_, "a.txt"), "a viejo");
  const std::map<std::string, std::string> before = Contents(target_);

  OtherRun other(target_);
  ASSERT_TRUE(other.held());
  RunOutcome blocked = Run();

  EXPECT_EQ(blocked.result, RunResult::kDirectoryInUse);
  ASSERT_EQ(dialogs_.boxes().size(), 1u);
  const ScriptedDialogs::Box& box = dialogs_.boxes()[0];
  EXPECT_EQ(box.text, "Otra actualización de Sistema se está ejecutando en el directorio:\r" +
                          target_ + "\rEspere a que termine antes de actualizar de nuevo");
  EXPECT_EQ(box.icon, Icon::kError);
  EXPECT_EQ(box.buttons, Buttons::kOk);
  EXPECT_EQ(box.title, "Instalación de Sistema");
  EXPECT_EQ(Contents(target_), before);
  EXPECT_TRUE(view_.files_text.empty());
  // The window's progress page never came to the front: the box shows over the welcome page.
  EXPECT_EQ(view_.run_begins, 0);
  EXPECT_TRUE(view_.changes.empty());

  // Killed, the other run holds nothing any more.
  other.Kill();
  dialogs_ = ScriptedDialogs();
  EXPECT_EQ(Run().result, RunResult::kFinished);
  EXPECT_EQ(view_.run_begins, 1);
  EXPECT_TRUE(dialogs_.boxes().empty());
  EXPECT_EQ(ReadFileBytes(JoinPath(target_, "a.txt")), "a nuevo");

  // A run lets the directory go when it returns, and takes nothing else with it.
  OtherRun after(target_);
  EXPECT_TRUE(after.held());
  EXPECT_FALSE(Contents(target_).contains(kRunLockFileName));
}

// The directory stays taken for the whole run, not only while it starts.
TEST_F(RunLockTest, TheDirectoryStaysTakenWhileTheRunGoesOn) {
  Make({F("a.txt", "a nuevo"), F("b.txt", "b nuevo")});
  std::vector<bool> held_by_other;
  for (int pump = 1; pump <= 3; ++pump) {
    dialogs_.AtPump(pump, [&] { held_by_other.push_back(OtherRun(target_).held()); });
  }

  ASSERT_EQ(Run().result, RunResult::kFinished);

  EXPECT_EQ(held_by_other, (std::vector<bool>{false, false, false}));
}

}  // namespace
}  // namespace actualiza
