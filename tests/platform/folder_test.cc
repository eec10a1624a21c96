// The held folder on this system: nothing done through it reaches outside it, whatever comes to
// stand at its path or at its names.
#include "platform/folder.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/file_system.h"
#include "platform/processor_count.h"
#include "support/temp_dir.h"

namespace actualiza {
namespace {

namespace fs = std::filesystem;

std::span<const std::byte> Bytes(const std::string& s) {
  return std::as_bytes(std::span<const char>(s.data(), s.size()));
}

class FolderTest : public ::testing::Test {
 protected:
  FolderTest() : inside_(dir_ / "dentro"), outside_(dir_ / "fuera") {
    fs::create_directories(inside_ + "/lib");
    fs::create_directories(outside_);
  }

  std::unique_ptr<Folder> Open(const std::string& path) {
    Result<std::unique_ptr<Folder>> folder = SystemFileSystem().OpenFolder(path);
    EXPECT_TRUE(folder.ok()) << path << ": " << folder.error().description;
    return folder.ok() ? std::move(*folder) : nullptr;
  }

  bool OutsideIsEmpty() const { return fs::is_empty(outside_); }

  TempDir dir_;
  std::string inside_;
  std::string outside_;
};

// Every call takes one part of a name: a path, "." or "..", is refused before the system is
// asked.
TEST_F(FolderTest, TakesOnlyOnePartOfAName) {
  std::unique_ptr<Folder> root = Open(inside_);
  ASSERT_NE(root, nullptr);
  for (const char* name : {"", ".", "..", "../fuera", "lib/a.txt", "lib\\a.txt"}) {
    SCOPED_TRACE(name);
    Result<std::unique_ptr<File>> created = root->CreateExclusive(name);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().kind, ErrorKind::kBadFileName);
    EXPECT_EQ(root->OpenFolder(name).error().kind, ErrorKind::kBadFileName);
    EXPECT_EQ(root->Rename("lib", name).error().kind, ErrorKind::kBadFileName);
  }
  EXPECT_TRUE(OutsideIsEmpty());
  EXPECT_TRUE(fs::is_directory(inside_ + "/lib"));
}

// A hold of an old file only saves time: it never takes the descriptors that a group of copies
// without names needs. Once the lowest free descriptor is that high, the hold is refused and
// takes none. In a child, whose descriptors may be used up.
TEST_F(FolderTest, AHoldLeavesTheDescriptorsOfAGroupOfCopies) {
  fs::path old_file = fs::path(inside_) / "viejo.dll";
  { std::ofstream(old_file) << "v1"; }
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::unique_ptr<Folder> root = Open(inside_);
    if (root == nullptr || !root->HoldForRelease("viejo.dll").ok()) ::_exit(10);
    struct rlimit limits;
    if (::getrlimit(RLIMIT_NOFILE, &limits) != 0 || limits.rlim_cur < 2048) ::_exit(11);
    // Every descriptor below the last 1,280 taken.
    int fd = 0;
    while ((fd = ::dup(0)) >= 0 && static_cast<rlim_t>(fd) + 1 + 1280 < limits.rlim_cur) {
    }
    if (fd < 0) ::_exit(12);
    Result<std::unique_ptr<File>> held = root->HoldForRelease("viejo.dll");
    if (held.ok() || held.error().code != EMFILE) ::_exit(13);
    if (::dup(0) != fd + 1) ::_exit(14);  // the refused hold kept no descriptor
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 11) GTEST_SKIP() << "too few descriptors";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "13: the hold was granted, 14: it kept a descriptor";
}

// Files without a name are made ahead for the folder that asks for them; they are the folder's
// own and go with it: once it is let go, no descriptor of them, or of the folder, stays open.
TEST_F(FolderTest, FilesMadeAheadGoWithTheirFolder) {
  if (UsableProcessors() <= 2) GTEST_SKIP() << "no file is made ahead on two processors or fewer";
  const auto open_descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto before = open_descriptors();
  {
    std::unique_ptr<Folder> root = Open(inside_);
    ASSERT_NE(root, nullptr);
    for (const char* name : {"uno.dll", "dos.dll", "tres.dll"}) {
      Result<std::unique_ptr<File>> file = root->CreateUnnamed();
      ASSERT_TRUE(file.ok());
      ASSERT_TRUE((*file)->Write(Bytes(name)).ok());
      ASSERT_TRUE((*file)->Link(name).ok());
      ASSERT_TRUE((*file)->Close().ok());
    }
    // Give the thread time to make its files ahead in this folder.
    for (int i = 0; i < 100 && open_descriptors() <= before + 1; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GT(open_descriptors(), before + 1) << "nothing was made ahead";
  }
  // A file the thread was making as the folder went is closed as soon as it is made.
  for (int i = 0; i < 100 && open_descriptors() != before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(open_descriptors(), before);
  for (const char* name : {"uno.dll", "dos.dll", "tres.dll"}) {
    EXPECT_EQ(ReadFileBytes((fs::path(inside_) / name).string()), name);
  }
  // Only the names linked stand in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(inside_), fs::directory_iterator()), 4);
}

// A folder that stands as a link is never opened, at the top or below it; the refusal tells
// itself apart from other failures.
TEST_F(FolderTest, ALinkIsNeverOpenedAsAFolder) {
  fs::create_directory_symlink(outside_, inside_ + "/enlace");
  fs::create_directory_symlink(outside_, dir_ / "raiz_enlace");
  std::unique_ptr<Folder> root = Open(inside_);
  ASSERT_NE(root, nullptr);
  Result<std::unique_ptr<Folder>> below = root->OpenFolder("enlace");
  ASSERT_FALSE(below.ok());
  EXPECT_EQ(below.error().kind, ErrorKind::kAccess);
  EXPECT_TRUE(IsRefusedFolder(below.error()));
  Result<std::unique_ptr<Folder>> top = SystemFileSystem().OpenFolder(dir_ / "raiz_enlace");
  ASSERT_FALSE(top.ok());
  EXPECT_TRUE(IsRefusedFolder(top.error()));
  EXPECT_FALSE(IsRefusedFolder(root->OpenFolder("no_existe").error()));
  EXPECT_EQ(*root->ProbeEntry("enlace"), EntryKind::kLink);
}

// A held folder renamed away, and a link put in its place, while it is held: everything made
// through it lands in the folder it held, nothing in the link's target.
TEST_F(FolderTest, AFolderRenamedAwayIsStillTheOneWritten) {
  std::unique_ptr<Folder> root = Open(inside_);
  ASSERT_NE(root, nullptr);
  Result<std::unique_ptr<Folder>> lib = root->OpenFolder("lib");
  ASSERT_TRUE(lib.ok());
  fs::rename(inside_ + "/lib", inside_ + "/lib.movida");
  fs::create_directory_symlink(outside_, inside_ + "/lib");

  Result<std::unique_ptr<File>> file = (*lib)->CreateExclusive("a.txt.BAK");
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE((*file)->Write(Bytes("nuevo")).ok());
  ASSERT_TRUE((*file)->Close().ok());
  ASSERT_TRUE((*lib)->Rename("a.txt.BAK", "a.txt").ok());
  ASSERT_TRUE((*lib)->CopyPermissions("a.txt", "a.txt").ok());
  Result<std::unique_ptr<File>> unnamed = (*lib)->CreateUnnamed();
  if (unnamed.ok()) {
    ASSERT_TRUE((*unnamed)->Write(Bytes("sin nombre")).ok());
    ASSERT_TRUE((*unnamed)->Link("b.txt").ok());
  }
  Result<std::unique_ptr<Folder>> made = (*lib)->MakeFolder("es");
  ASSERT_TRUE(made.ok());
  ASSERT_TRUE((*made)->CreateExclusive("c.qm").ok());
  ASSERT_TRUE((*lib)->Sync().ok());
  ASSERT_TRUE((*lib)->SyncFiles({"a.txt"}, {}).ok());

  EXPECT_TRUE(OutsideIsEmpty());
  EXPECT_EQ(ReadFileBytes(inside_ + "/lib.movida/a.txt"), "nuevo");
  EXPECT_TRUE(fs::exists(inside_ + "/lib.movida/es/c.qm"));
  if (unnamed.ok()) {
    EXPECT_EQ(ReadFileBytes(inside_ + "/lib.movida/b.txt"), "sin nombre");
  }
  EXPECT_EQ((*lib)->display_path(), JoinPath(inside_, "lib"));
}

// A file's permission bits are given through the file itself, exactly as the model's: never
// through a link that stands at the file's name.
TEST_F(FolderTest, PermissionsAreGivenExactlyAndNeverThroughALink) {
  WriteFileBytes(inside_ + "/modelo", "m");
  ASSERT_EQ(::chmod((inside_ + "/modelo").c_str(), 0444), 0);
  WriteFileBytes(inside_ + "/copia", "c");
  WriteFileBytes(outside_ + "/victima", "v");
  ASSERT_EQ(::chmod((outside_ + "/victima").c_str(), 0600), 0);
  fs::create_symlink(outside_ + "/victima", inside_ + "/enlace");
  std::unique_ptr<Folder> root = Open(inside_);
  ASSERT_NE(root, nullptr);

  ASSERT_TRUE(root->CopyPermissions("modelo", "copia").ok());
  struct stat st;
  ASSERT_EQ(::stat((inside_ + "/copia").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_FALSE(root->CopyPermissions("modelo", "enlace").ok());
  ASSERT_EQ(::stat((outside_ + "/victima").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Another mount in the place of a folder, a bind mount of the same file system included, is
// refused as a link is. Needs the right to mount; skipped without it.
TEST_F(FolderTest, AMountPointIsNeverOpenedAsAFolder) {
  if (::mount(outside_.c_str(), (inside_ + "/lib").c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "cannot mount here";
  }
  std::unique_ptr<Folder> root = Open(inside_);
  Result<std::unique_ptr<Folder>> lib = root->OpenFolder("lib");
  ::umount2((inside_ + "/lib").c_str(), MNT_DETACH);
  ASSERT_FALSE(lib.ok());
  EXPECT_TRUE(IsRefusedFolder(lib.error())) << lib.error().description;
}

}  // namespace
}  // namespace actualiza
