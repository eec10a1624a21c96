// Files in folders inside the target directory: the folders a name reaches are made before the
// file takes its name there, made durable before the ledger names it, removed again when the run
// made them and left them empty, and never passed through when one stands as a link.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/held_folders.h"
#include "core/run_leftovers.h"
#include "platform/cp1252.h"
#include "update/run_fixture.h"
#include "update/target_folders.h"

namespace actualiza {
namespace {

namespace fs = std::filesystem;

TEST(TargetFoldersTest, FoldersOfANameOutermostFirst) {
  EXPECT_EQ(TargetFolders::FoldersOf("a.txt"), std::vector<std::string>{});
  EXPECT_EQ(TargetFolders::FoldersOf("lib\\es\\textos.qm"),
            (std::vector<std::string>{"lib", "lib\\es"}));
}

class TargetFoldersFsTest : public ::testing::Test {
 protected:
  TargetFoldersFsTest() : target_(dir_ / "destino") {
    fs::create_directories(target_);
    fs::create_directories(dir_ / "fuera");
    RunLeftovers::Current().Begin();
    held_ = std::make_unique<HeldFolders>(std::move(*fs_.OpenFolder(target_)));
    RunLeftovers::Current().SetFolders(held_.get());
    folders_ = std::make_unique<TargetFolders>(*held_);
  }
  ~TargetFoldersFsTest() override { RunLeftovers::Current().End(); }

  TempDir dir_;
  std::string target_;
  FaultFileSystem fs_{SystemFileSystem()};
  std::unique_ptr<HeldFolders> held_;
  std::unique_ptr<TargetFolders> folders_;
};

TEST_F(TargetFoldersFsTest, MakesMissingFoldersAndSyncsTheirParentsOnce) {
  fs::create_directories(target_ + "/lib");
  ASSERT_TRUE(folders_->Prepare("lib\\es\\mx\\textos.qm").ok());
  ASSERT_TRUE(folders_->Prepare("LIB\\ES\\otro.qm").ok());
  EXPECT_TRUE(fs::is_directory(target_ + "/lib/es/mx"));
  EXPECT_EQ(fs_.Count(FsOp::kMakeDirectory), 2);
  // Each folder is looked at once in the run, whatever the letter case of later names.
  EXPECT_EQ(fs_.Count(FsOp::kProbeEntry), 3);
  EXPECT_EQ(fs_.Count(FsOp::kOpenFolder), 2);

  folders_->NoteNamed(folders_->Of("lib\\es\\mx\\textos.qm"));
  folders_->NoteNamed(folders_->Of("raiz.txt"));
  ASSERT_TRUE(folders_->SyncNamed().ok());
  std::vector<std::string> synced;
  for (const std::string& call : fs_.Log()) {
    if (call.starts_with("sync-directory ")) synced.push_back(call.substr(15));
  }
  // lib holds the new es, lib/es the new mx, lib/es/mx the new file; the target directory itself
  // is the run's own to sync.
  std::sort(synced.begin(), synced.end());
  EXPECT_EQ(synced, (std::vector<std::string>{JoinTargetPath(target_, "lib"),
                                              JoinTargetPath(target_, "lib\\es"),
                                              JoinTargetPath(target_, "lib\\es\\mx")}));
  ASSERT_TRUE(folders_->SyncNamed().ok());
  EXPECT_EQ(fs_.Count(FsOp::kSyncDirectory), 3);
}

TEST_F(TargetFoldersFsTest, FoldersTheRunMadeAndLeftEmptyGoAtItsEnd) {
  ASSERT_TRUE(folders_->Prepare("vacia\\honda\\a.txt").ok());
  ASSERT_TRUE(folders_->Prepare("llena\\b.txt").ok());
  WriteFileBytes(target_ + "/llena/b.txt", "b");
  fs::create_directories(target_ + "/ya");
  ASSERT_TRUE(folders_->Prepare("ya\\c.txt").ok());
  RunLeftovers::Current().End();
  EXPECT_FALSE(fs::exists(target_ + "/vacia"));
  EXPECT_TRUE(fs::exists(target_ + "/llena/b.txt"));
  // A folder that stood before the run stays, empty or not.
  EXPECT_TRUE(fs::is_directory(target_ + "/ya"));
}

// A file system that, as Windows does, refuses to remove a folder that this process still holds
// open as a Folder.
class HoldingFileSystem final : public ForwardingFileSystem {
 public:
  HoldingFileSystem() : ForwardingFileSystem(SystemFileSystem()) {}

  std::unique_ptr<Folder> WrapFolder(std::unique_ptr<Folder> folder) override {
    return std::make_unique<Held>(*this, std::move(folder));
  }
  int refused = 0;

 private:
  class Held final : public ForwardingFolder {
   public:
    Held(HoldingFileSystem& owner, std::unique_ptr<Folder> inner)
        : ForwardingFolder(owner, std::move(inner)), owner_(owner) {
      ++owner_.held_[display_path()];
    }
    ~Held() override { --owner_.held_[display_path()]; }
    Status RemoveEmptyFolder(const std::string& name) override {
      if (owner_.held_[JoinPath(display_path(), name)] > 0) {
        ++owner_.refused;
        return Error{ErrorKind::kAccess, "la carpeta está abierta", 0};
      }
      return ForwardingFolder::RemoveEmptyFolder(name);
    }

   private:
    HoldingFileSystem& owner_;
  };
  std::map<std::string, int> held_;
};

TEST(MadeFoldersTest, AreLetGoBeforeTheyAreRemoved) {
  TempDir dir;
  const std::string target = dir / "destino";
  fs::create_directories(target);
  HoldingFileSystem holding;
  HeldFolders held(std::move(*holding.OpenFolder(target)));
  ASSERT_TRUE(held.Reach("vacia\\honda").ok());
  ASSERT_TRUE(held.Reach("llena").ok());
  WriteFileBytes(target + "/llena/b.txt", "b");
  held.RemoveEmptyMade();
  EXPECT_EQ(holding.refused, 0);
  EXPECT_FALSE(fs::exists(target + "/vacia"));
  EXPECT_TRUE(fs::exists(target + "/llena/b.txt"));
  // Reached again, a folder let go is opened anew.
  Result<Folder*> again = held.Find("llena");
  ASSERT_TRUE(again.ok() && *again != nullptr);
  EXPECT_EQ(*(*again)->Probe("b.txt"), PathKind::kFile);
}

struct InTheWayCase {
  const char* name;
  void (*make)(const std::string& target, const std::string& outside);
};

class FolderInTheWayTest : public TargetFoldersFsTest,
                           public ::testing::WithParamInterface<InTheWayCase> {};

TEST_P(FolderInTheWayTest, RefusedWithAnAccessErrorAndNothingWrittenThroughIt) {
  const std::string outside = dir_ / "fuera";
  try {
    GetParam().make(target_, outside);
  } catch (const fs::filesystem_error& e) {
    GTEST_SKIP() << "links cannot be made here: " << e.what();
  }
  const std::vector<std::string> names = {"a.txt", "lib\\es\\b.dll"};
  Status checked = folders_->CheckFolders(names);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().kind, ErrorKind::kAccess);
  EXPECT_NE(checked.error().description.find(JoinTargetPath(target_, "lib")), std::string::npos)
      << checked.error().description;
  Result<Folder*> prepared = folders_->Prepare(names[1]);
  ASSERT_FALSE(prepared.ok());
  EXPECT_EQ(prepared.error().kind, ErrorKind::kAccess);
  EXPECT_FALSE(fs::exists(outside + "/es"));
  EXPECT_EQ(fs_.Count(FsOp::kMakeDirectory), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderInTheWayTest,
    ::testing::Values(InTheWayCase{"LinkToAFolderOutside",
                                   [](const std::string& target, const std::string& outside) {
                                     fs::create_directory_symlink(outside, target + "/lib");
                                   }},
                      InTheWayCase{"LinkToNothing",
                                   [](const std::string& target, const std::string& outside) {
                                     fs::create_directory_symlink(outside + "/nada",
                                                                  target + "/lib");
                                   }},
                      InTheWayCase{"File",
                                   [](const std::string& target, const std::string&) {
                                     WriteFileBytes(target + "/lib", "no soy carpeta");
                                   }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(TargetFoldersFsTest, NothingInTheWayWhenTheFoldersAreMissingOrReal) {
  fs::create_directories(target_ + "/lib");
  EXPECT_TRUE(folders_->CheckFolders({"a.txt", "lib\\b.dll", "nueva\\honda\\c.txt"}).ok());
}

// A whole run over an installed tree: a file replaced in a folder, files in new folders, the
// ledger spelling the paths as the package does, and a second run that finds all current.
class FolderRunTest : public RunTest {};

TEST_F(FolderRunTest, ReplacesInFoldersMakesNewOnesAndKeepsTheLedgerInPackageSpelling) {
  Make({F("lib\\motor.dll", "motor nuevo"), F("locales\\es\\textos.qm", "textos"),
        F("Año 2024\\índice general.txt", "índice"), F("raiz.txt", "raiz")});
  fs::create_directories(target_ + "/lib");
  WriteFileBytes(target_ + "/lib/motor.dll", "motor viejo");
  WriteFileBytes(target_ + "/lib/propio.cfg", "de la aplicación");
  WriteLedger({"sello", "[LIB\\Motor.dll],01/01/2020 10:00", "[lib\\viejo.dll],01/01/2020 10:00"});

  ASSERT_EQ(Run().result, RunResult::kFinished) << ::testing::PrintToString(BoxTexts());
  EXPECT_EQ(TreeContents(target_),
            (std::map<std::string, std::string>{{"Año 2024\\índice general.txt", "índice"},
                                                {"lib\\motor.dll", "motor nuevo"},
                                                {"lib\\propio.cfg", "de la aplicación"},
                                                {"locales\\es\\textos.qm", "textos"},
                                                {"raiz.txt", "raiz"},
                                                {kLedger, Ledger()}}));
  const std::string d = std::string("],") + kNewDate + "\r\n";
  EXPECT_EQ(Ledger(), "sello\r\n[lib\\motor.dll" + d + "[locales\\es\\textos.qm" + d +
                          Utf8ToCp1252("[Año 2024\\índice general.txt") + d + "[raiz.txt" + d +
                          "[lib\\viejo.dll],01/01/2020 10:00\r\n");
  EXPECT_NE(view_.files_text.find(" lib\\motor.dll\r\n"), std::string::npos);
  EXPECT_NE(view_.files_text.find("4 archivo(s) actualizado(s).."), std::string::npos);

  ResetState();
  view_ = RecordingProgressView();
  ASSERT_EQ(Run().result, RunResult::kFinished);
  EXPECT_NE(view_.files_text.find("0 archivo(s) actualizado(s).."), std::string::npos)
      << view_.files_text;
}

TEST_F(FolderRunTest, ALinkInTheWayChangesNothingAndCancelLeavesTheRun) {
  Make({F("raiz.txt", "raiz"), F("lib\\motor.dll", "motor nuevo")});
  const std::string outside = dir_ / "fuera";
  fs::create_directories(outside);
  try {
    fs::create_directory_symlink(outside, target_ + "/lib");
  } catch (const fs::filesystem_error& e) {
    GTEST_SKIP() << "links cannot be made here: " << e.what();
  }
  dialogs_.Answer(Answer::kCancel);

  EXPECT_EQ(Run().result, RunResult::kAbandoned);
  ASSERT_EQ(dialogs_.boxes().size(), 1u);
  EXPECT_EQ(dialogs_.boxes()[0].buttons, Buttons::kRetryCancel);
  EXPECT_EQ(dialogs_.boxes()[0].text,
            "No se puede actualizar lib: Error al tratar de accesar a ruta o archivo");
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(target_ + "/raiz.txt"));
  EXPECT_FALSE(fs::exists(JoinPath(target_, kLedger)));
}

// A deep tree: sixteen folders down, with more files in the deepest than a run looks at one by
// one. The run makes every folder; a second run finds every file current through the folder's
// listing, and a file removed by hand since is installed again.
TEST_F(FolderRunTest, ADeepTreeInstallsAndASecondRunFindsItCurrent) {
  std::string deep;
  for (int level = 1; level <= 16; ++level) deep += "nivel " + std::to_string(level) + "\\";
  std::vector<FixtureFile> files;
  for (int i = 0; i < 80; ++i) {
    files.push_back(F(deep + "módulo" + std::to_string(i) + ".dll", "m" + std::to_string(i)));
  }
  Make(files);
  ASSERT_EQ(Run().result, RunResult::kFinished) << ::testing::PrintToString(BoxTexts());
  std::map<std::string, std::string> tree = TreeContents(target_);
  ASSERT_EQ(tree.size(), 81u);
  EXPECT_EQ(tree[deep + "módulo79.dll"], "m79");

  const std::string removed = JoinTargetPath(target_, deep + "módulo7.dll");
  ASSERT_TRUE(fs::remove(fs::path(std::u8string(removed.begin(), removed.end()))));
  ResetState();
  view_ = RecordingProgressView();
  ASSERT_EQ(Run().result, RunResult::kFinished);
  EXPECT_NE(view_.files_text.find("1 archivo(s) actualizado(s).."), std::string::npos)
      << view_.files_text;
  EXPECT_EQ(ReadFileBytes(JoinTargetPath(target_, deep + "módulo7.dll")), "m7");
  EXPECT_EQ(fs_.Count(FsOp::kListFiles), 1);
}

TEST_F(FolderRunTest, AFolderMadeForAFileThatFailedGoesAgain) {
  FixtureFile damaged = F("nueva\\honda\\roto.dll", "x");
  damaged.raw_data = "no es gzip";
  Make({F("raiz.txt", "raiz"), damaged});

  EXPECT_EQ(Run().result, RunResult::kFinishedWithErrors);
  EXPECT_FALSE(fs::exists(target_ + "/nueva"));
  EXPECT_EQ(TreeContents(target_).count("raiz.txt"), 1u);
}

TEST_F(FolderRunTest, AnAbandonedRunRemovesTheFoldersItMade) {
  Make({F("nueva\\a.txt", "a"), F("otra\\b.txt", "b")});
  // The second file's copy cannot be made: the first file is put in place before the question,
  // so its folder stays; Cancel after that access error leaves the run, and the folder made for
  // the second file is removed again, empty.
  fs_.AddRule({FsOp::kCreate, 2, ErrorKind::kAccess, FaultFileSystem::Repeat::kAlways});
  dialogs_.SetDefaultAnswer([](const ScriptedDialogs::Box& box) {
    return box.buttons == Buttons::kRetryCancel ? Answer::kCancel : Answer::kOk;
  });

  EXPECT_EQ(Run().result, RunResult::kAbandoned);
  EXPECT_TRUE(fs::exists(target_ + "/nueva/a.txt"));
  EXPECT_FALSE(fs::exists(target_ + "/otra"));
}

}  // namespace
}  // namespace actualiza
