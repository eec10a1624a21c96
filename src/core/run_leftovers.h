#ifndef ACTUALIZA_CORE_RUN_LEFTOVERS_H_
#define ACTUALIZA_CORE_RUN_LEFTOVERS_H_

#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/dialog_services.h"
#include "platform/brief_lock.h"

namespace actualiza {

// The copies a run has staged and not yet put in place.
class StagedWork {
 public:
  virtual ~StagedWork() = default;
  // Puts in place what waits, before the person is asked anything. True when a copy took its
  // place or failed, which may have freed room on the disk.
  virtual bool Settle() = 0;
  // Removes whatever is not in place, work beside the run included, for a run that ends now.
  virtual void Discard() = 0;
};

class HeldFolders;
class TempFile;

// What the program must know when it ends in the middle of an update run: the temporary files
// alive and not yet kept or discarded (each TempFile tells it itself), the folders the run made,
// and whether any file of the directory has already taken its new version. There is one run at a
// time in the process, so the record is the process's own.
class RunLeftovers {
 public:
  // The record of the run under way (or of the last run).
  static RunLeftovers& Current();

  // A run begins: nothing created, nothing replaced yet.
  void Begin();
  // The run has returned: the folders it made and left empty go.
  void End();

  // Kept by TempFile alone, from any thread: a temporary alive, and one that was kept or
  // discarded (or destroyed).
  void AddTemporary(TempFile* file);
  void DropTemporary(TempFile* file);
  // The run's staged copies, discarded before the temporaries are removed; null when none.
  void SetStagedWork(StagedWork* work) { staged_ = work; }
  // Puts the staged copies in place before the person is asked; see StagedWork::Settle.
  bool Settle() { return staged_ != nullptr && staged_->Settle(); }
  // The folders the run holds. Whenever the run ends, by returning or with the program, the
  // folders it made and left empty are removed, the deepest first; a folder that holds anything
  // stays. Null when none.
  void SetFolders(HeldFolders* folders) { folders_ = folders; }
  // A file of the directory took its new version.
  void NoteReplaced() { replaced_ = true; }
  bool AnyReplaced() const { return replaced_; }

  // Discards the staged copies, then every temporary still alive, without a word, and removes
  // the empty folders the run made. For the program's end; a removal that fails leaves that file
  // for the next run, which clears it.
  void RemoveAll();

 private:
  void RemoveEmptyFolders();

  // Taken for every copy by the run and by the thread that names a group's copies: a sleep on it
  // would cost more than all the set's work.
  BriefLock mutex_;
  // A set: the thread that names a group's copies beside the run keeps some while the run
  // creates others.
  std::unordered_set<TempFile*> temporaries_;
  StagedWork* staged_ = nullptr;
  HeldFolders* folders_ = nullptr;
  bool replaced_ = false;
};

// Forwards to the window's services, and clears the run's temporaries before the program ends,
// whichever part of the run ends it.
class SettlingDialogs final : public DialogServices {
 public:
  explicit SettlingDialogs(DialogServices& inner) : inner_(inner) {}

  // The staged work is settled first, so that what the list shows is what the directory holds
  // while the person reads the box, and whatever the answer does next.
  Answer ShowMessageBox(const std::string& text, Icon icon, Buttons buttons,
                        const std::optional<std::string>& title) override {
    RunLeftovers::Current().Settle();
    return inner_.ShowMessageBox(text, icon, buttons, title);
  }
  void PumpEvents() override { inner_.PumpEvents(); }
  std::string BrowseForFolder(const std::string& title) override {
    return inner_.BrowseForFolder(title);
  }
  [[noreturn]] void EndProgram(ExitStatus status) override {
    RunLeftovers::Current().RemoveAll();
    inner_.EndProgram(status);
    std::abort();  // EndProgram does not return; the compiler cannot see that through the call.
  }

 private:
  DialogServices& inner_;
};

// Ends the program at the system's request (on Linux SIGTERM, SIGHUP or SIGINT; on Windows a close
// message to the backdrop or the end of the session), by the way a person leaves, without a
// question: the copies staged and not yet in place are discarded, not made durable, since the
// system gives a program that is asked to end little time; the run's temporaries and the folders
// it made and left empty go; the files already in place stay, and the ledger keeps their old
// dates, so that the next run installs them again. The directory's lock goes with the process.
// Ends with ExitStatus::kEndedBySystem, whether a run is under way or not. Called on the
// program's own thread, from an event handler, never from a signal handler.
[[noreturn]] void EndAtSystemRequest(DialogServices& dialogs);

}  // namespace actualiza

#endif  // ACTUALIZA_CORE_RUN_LEFTOVERS_H_
