#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "doubles/fault_file_system.h"
#include "platform/folder.h"
#include "platform/removable_drive.h"
#include "platform/settings.h"
#include "support/temp_dir.h"

namespace actualiza {
namespace {

std::span<const std::byte> Bytes(const std::string& s) {
  return std::as_bytes(std::span<const char>(s.data(), s.size()));
}

// The folder at `path`, held, from the file system `fs`.
std::unique_ptr<Folder> Held(const std::string& path, FileSystem& fs = SystemFileSystem()) {
  Result<std::unique_ptr<Folder>> folder = fs.OpenFolder(path);
  EXPECT_TRUE(folder.ok()) << path;
  return folder.ok() ? std::move(*folder) : nullptr;
}

TEST(PosixFileSystemTest, CreateExclusiveRefusesAnythingAlreadyThere) {
  TempDir dir;
  [[maybe_unused]] FileSystem& fs = SystemFileSystem();
  WriteFileBytes(dir / "plain", "x");
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "link").c_str()), 0);
  EXPECT_FALSE(Held(dir.path())->CreateExclusive("plain").ok());
  // A dangling link must not be followed to create its target.
  auto through_link = Held(dir.path())->CreateExclusive("link");
  EXPECT_FALSE(through_link.ok());
  EXPECT_FALSE(PathExists(dir / "elsewhere"));

  auto created = Held(dir.path())->CreateExclusive("new");
  ASSERT_TRUE(created.ok());
  ASSERT_TRUE((*created)->Write(Bytes("hello")).ok());
  ASSERT_TRUE((*created)->Close().ok());
  EXPECT_EQ(ReadFileBytes(dir / "new"), "hello");
}

TEST(PosixFileSystemTest, ReadsAtOffsetsAndReportsTheEnd) {
  TempDir dir;
  WriteFileBytes(dir / "f", "0123456789");
  auto file = SystemFileSystem().OpenRead(dir / "f");
  ASSERT_TRUE(file.ok());
  std::string buffer(4, '\0');
  auto n = (*file)->ReadAt(8, std::as_writable_bytes(std::span<char>(buffer)));
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(buffer.substr(0, 2), "89");
  EXPECT_EQ(*(*file)->Length(), 10u);
}

TEST(PosixFileSystemTest, ProbeListsOrdinaryVisibleFilesOnly) {
  TempDir dir;
  [[maybe_unused]] FileSystem& fs = SystemFileSystem();
  WriteFileBytes(dir / "a.dll", "");
  WriteFileBytes(dir / ".hidden", "");
  ::mkdir((dir / "sub").c_str(), 0755);
  EXPECT_EQ(*fs.Probe(dir / "a.dll"), PathKind::kFile);
  EXPECT_EQ(*fs.Probe(dir / ".hidden"), PathKind::kNone);
  EXPECT_EQ(*fs.Probe(dir / "sub"), PathKind::kDirectory);
  EXPECT_EQ(*fs.Probe(dir / "missing"), PathKind::kNone);
  EXPECT_EQ(*fs.Probe(dir / "a.dll/below"), PathKind::kNone);
  EXPECT_TRUE(*fs.HasOrdinaryFile(dir.path()));
  TempDir empty;
  WriteFileBytes(empty / ".only-hidden", "");
  EXPECT_FALSE(*fs.HasOrdinaryFile(empty.path()));
}

// Unlike a probe, the listing names whatever stands in the directory.
TEST(PosixFileSystemTest, ListNamesNamesHiddenFilesDirectoriesAndLinks) {
  TempDir dir;
  [[maybe_unused]] FileSystem& fs = SystemFileSystem();
  WriteFileBytes(dir / "a.dll", "");
  WriteFileBytes(dir / ".hidden", "");
  ::mkdir((dir / "sub").c_str(), 0755);
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
  Result<std::vector<std::string>> names = Held(dir.path())->ListNames();
  ASSERT_TRUE(names.ok()) << names.error().description;
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "a.dll", "dangling", "sub"}));
  EXPECT_FALSE(fs.OpenFolder(dir / "missing").ok());
  EXPECT_FALSE(fs.OpenFolder(dir / "a.dll").ok());
}

// The files' listing holds exactly the names a probe finds to be files, up to its limit; a link
// is left to a probe of its own.
TEST(PosixFileSystemTest, ListFilesHoldsWhatAProbeFindsToBeAFile) {
  TempDir dir;
  [[maybe_unused]] FileSystem& fs = SystemFileSystem();
  WriteFileBytes(dir / "a.dll", "");
  WriteFileBytes(dir / "b.dll", "");
  WriteFileBytes(dir / ".hidden", "");
  ::mkdir((dir / "sub").c_str(), 0755);
  ASSERT_EQ(::symlink("a.dll", (dir / "link").c_str()), 0);
  Result<std::vector<std::string>> names = Held(dir.path())->ListFiles(100);
  ASSERT_TRUE(names.ok()) << names.error().description;
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"a.dll", "b.dll"}));
  EXPECT_EQ(Held(dir.path())->ListFiles(1)->size(), 1u);
}

// A file without a name: unseen while written and synced, it takes a name in one step, never
// over something that stands there, and vanishes when closed without one.
TEST(PosixFileSystemTest, UnnamedFilesTakeAFreeNameOrVanish) {
  TempDir dir;
  [[maybe_unused]] FileSystem& fs = SystemFileSystem();
  WriteFileBytes(dir / "taken", "installed");
  auto unnamed = Held(dir.path())->CreateUnnamed();
  ASSERT_TRUE(unnamed.ok()) << unnamed.error().description;
  File& file = **unnamed;
  ASSERT_TRUE(file.Write(Bytes("new version")).ok());
  ASSERT_TRUE(Held(dir.path())->SyncFiles({}, {&file}).ok());
  EXPECT_EQ(*Held(dir.path())->ListNames(), std::vector<std::string>{"taken"});

  Status over = file.Link("taken");
  ASSERT_FALSE(over.ok());
  EXPECT_TRUE(IsAlreadyExists(over.error()));
  EXPECT_EQ(ReadFileBytes(dir / "taken"), "installed");
  ASSERT_TRUE(file.Link("free").ok());
  EXPECT_FALSE(file.Link("second").ok()) << "a named file takes no other name";
  ASSERT_TRUE(file.Close().ok());
  EXPECT_EQ(ReadFileBytes(dir / "free"), "new version");

  auto dropped = Held(dir.path())->CreateUnnamed();
  ASSERT_TRUE(dropped.ok());
  ASSERT_TRUE((*dropped)->Write(Bytes("lost")).ok());
  ASSERT_TRUE((*dropped)->Close().ok());
  std::vector<std::string> names = *Held(dir.path())->ListNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"free", "taken"}));
  // Files opened by name cannot be given a second one here.
  auto named = Held(dir.path())->CreateExclusive("named");
  ASSERT_TRUE(named.ok());
  EXPECT_FALSE((*named)->Link("other").ok());
}

// An ordinary user, in a child process that is never root again, names files made without a name:
// directly where the system lets every user link such a file, through /proc where only a
// privilege may.
TEST(PosixFileSystemTest, UnnamedFilesTakeTheirNameAlsoForAnOrdinaryUser) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    [[maybe_unused]] FileSystem& fs = SystemFileSystem();
    for (const char* name : {"uno", "dos"}) {
      auto file = Held(dir.path())->CreateUnnamed();
      if (!file.ok() || !(*file)->Write(Bytes(name)).ok()) ::_exit(11);
      if (!(*file)->Link(name).ok() || !(*file)->Close().ok()) ::_exit(12);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "cannot run as an ordinary user";
  ASSERT_EQ(WEXITSTATUS(status), 0) << "11: not made or written, 12: not named";
  EXPECT_EQ(ReadFileBytes(dir / "uno"), "uno");
  EXPECT_EQ(ReadFileBytes(dir / "dos"), "dos");
}

// The descriptor table is grown once, to every descriptor the program may hold, and the
// descriptor that grew it is let go. In a child: the table of this test program is already large.
TEST(PosixFileSystemTest, ReserveOpenFilesGrowsTheTableOnceAndHoldsNothing) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ReserveOpenFiles();
    struct rlimit limits;
    if (::getrlimit(RLIMIT_NOFILE, &limits) != 0) ::_exit(10);
    std::ifstream status("/proc/self/status");
    std::string line;
    long table = 0;
    while (std::getline(status, line)) {
      if (line.rfind("FDSize:", 0) == 0) table = std::stol(line.substr(7));
    }
    if (table < static_cast<long>(std::min<rlim_t>(limits.rlim_cur, 1 << 16))) ::_exit(11);
    if (::fcntl(static_cast<int>(limits.rlim_cur - 1), F_GETFD) != -1) ::_exit(12);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "11: the table was not grown, 12: a descriptor was kept";
}

TEST(PosixFileSystemTest, RenameReplacesAndErrorsAreClassified) {
  TempDir dir;
  [[maybe_unused]] FileSystem& fs = SystemFileSystem();
  WriteFileBytes(dir / "old", "old");
  WriteFileBytes(dir / "new", "new");
  ASSERT_TRUE(Held(dir.path())->Rename("new", "old").ok());
  EXPECT_EQ(ReadFileBytes(dir / "old"), "new");
  Status missing = Held(dir.path())->Remove("new");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::kAccess);
  EXPECT_FALSE(missing.error().description.empty());
  ::chmod((dir / "old").c_str(), 0444);
  ASSERT_TRUE(Held(dir.path())->ClearAttributes("old").ok());
  struct stat st;
  ::stat((dir / "old").c_str(), &st);
  EXPECT_TRUE(st.st_mode & S_IWUSR);
}

TEST(FaultFileSystemTest, FailsTheChosenCallOnceOrAlways) {
  TempDir dir;
  WriteFileBytes(dir / "f", "abc");
  FaultFileSystem fs(SystemFileSystem());
  fs.AddRule({FsOp::kProbe, 2, ErrorKind::kOther, FaultFileSystem::Repeat::kOnce});
  fs.AddRule({FsOp::kRemove, 1, ErrorKind::kAccess, FaultFileSystem::Repeat::kAlways});
  EXPECT_TRUE(fs.Probe(dir / "f").ok());
  auto second = fs.Probe(dir / "f");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().kind, ErrorKind::kOther);
  EXPECT_TRUE(fs.Probe(dir / "f").ok());
  std::unique_ptr<Folder> folder = Held(dir.path(), fs);
  for (int i = 0; i < 3; ++i) {
    Status s = folder->Remove("f");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().kind, ErrorKind::kAccess);
  }
  EXPECT_TRUE(PathExists(dir / "f"));
  EXPECT_EQ(fs.Count(FsOp::kProbe), 3);
  EXPECT_EQ(fs.Count(FsOp::kAny), 7);
  EXPECT_EQ(fs.FailuresInjected(), 4);
}

TEST(FaultFileSystemTest, CountsOperationsOfTheFilesItHandsOut) {
  TempDir dir;
  FaultFileSystem fs(SystemFileSystem());
  fs.AddRule({FsOp::kAny, 4, ErrorKind::kOther, FaultFileSystem::Repeat::kOnce});
  int after = 0;
  fs.AfterOperation(3, [&] { ++after; });
  std::unique_ptr<Folder> folder = Held(dir.path(), fs);  // operation 1
  auto file = folder->CreateExclusive("f");               // operation 2
  ASSERT_TRUE(file.ok());
  EXPECT_TRUE((*file)->Write(Bytes("ab")).ok());  // operation 3
  EXPECT_EQ(after, 1);
  EXPECT_FALSE((*file)->Write(Bytes("cd")).ok());  // operation 4 fails
  EXPECT_TRUE((*file)->Close().ok());
  EXPECT_EQ(ReadFileBytes(dir / "f"), "ab");
  EXPECT_EQ(fs.Log()[1], "create " + (dir / "f"));
}

TEST(IniSettingsStoreTest, ReadsSectionsAndKeysIgnoringCase) {
  TempDir dir;
  WriteFileBytes(dir / "Nómina.ini",
                 "; comment\r\n[Otros]\r\nDirectorio=/wrong\r\n[generales]\r\n"
                 "DIRECTORIO=  /opt/nómina\\ \r\nPrograma=nomina.exe\r\n");
  IniSettingsStore store(dir.path());
  EXPECT_EQ(*store.ReadSetting("Nómina", "Generales", "Directorio"), "  /opt/nómina\\ ");
  EXPECT_EQ(*store.ReadSetting("Nómina", "Generales", "programa"), "nomina.exe");
  EXPECT_EQ(*store.ReadSetting("Nómina", "Generales", "Falta"), "");
  EXPECT_EQ(*store.ReadSetting("Otra", "Generales", "Directorio"), "");
  // An application name that would leave the settings directory has no settings.
  EXPECT_EQ(*store.ReadSetting("../Nómina", "Generales", "Directorio"), "");
  EXPECT_EQ(*store.ReadSetting("", "Generales", "Directorio"), "");
}

TEST(MountedMediaTest, FindsTheFileOnTheFirstMediumInOrder) {
  TempDir roots;
  ::mkdir((roots / "run").c_str(), 0755);
  ::mkdir((roots / "run/USB-B").c_str(), 0755);
  ::mkdir((roots / "run/USB-A").c_str(), 0755);
  WriteFileBytes(roots / "run/USB-B/upd1.bak", "b");
  WriteFileBytes(roots / "run/USB-A/upd1.bak", "a");
  MountedMedia media(SystemFileSystem(), {roots / "absent", roots / "run"});
  auto found = media.Find("upd1.bak");
  ASSERT_TRUE(found.ok());
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ(**found, roots / "run/USB-A/upd1.bak");
  EXPECT_FALSE(media.Find("upd2.bak")->has_value());

  MountedMedia no_drive(SystemFileSystem(), {roots / "absent"});
  auto none = no_drive.Find("upd1.bak");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().kind, ErrorKind::kBadFileName);
}


// A medium that cannot be looked into does not hide the media after it, and says nothing.
TEST(MountedMediaTest, MediaThatCannotBeListedHoldNothingAndTheSearchGoesOn) {
  TempDir roots;
  for (const char* d : {"media", "media/ajeno", "media/zz-usb", "propia", "propia/cerrado"}) {
    ASSERT_EQ(::mkdir((roots / d).c_str(), 0755), 0);
  }
  WriteFileBytes(roots / "media/ajeno/upd1.bak", "ajeno");
  WriteFileBytes(roots / "media/zz-usb/upd1.bak", "usb");
  // Another user's medium, as /media/<user> is: only its owner and group may enter it.
  ASSERT_EQ(::chmod((roots / "media/ajeno").c_str(), 0750), 0);
  // A root of our own that cannot be listed.
  ASSERT_EQ(::chmod((roots / "propia").c_str(), 0300), 0);
  ASSERT_EQ(::chmod(roots.path().c_str(), 0755), 0);

  // The tests run as root, who may enter anything: the search runs as an ordinary user.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    MountedMedia media(SystemFileSystem(), {roots / "propia", roots / "media"});
    auto found = media.Find("upd1.bak");
    if (!found.ok()) ::_exit(11);
    if (!found->has_value()) ::_exit(12);
    ::_exit(**found == roots / "media/zz-usb/upd1.bak" ? 0 : 13);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "cannot run as an ordinary user";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "11: an error, 12: not found, 13: another medium";
}

// Access errors on a medium pass silently; another failure to look for the file is told only
// when no medium holds it.
TEST(MountedMediaTest, OtherListingFailuresAreToldOnlyWhenTheFileIsNowhere) {
  TempDir roots;
  for (const char* d : {"media", "media/a", "media/b", "media/c"}) {
    ASSERT_EQ(::mkdir((roots / d).c_str(), 0755), 0);
  }
  struct Case {
    const char* name;
    ErrorKind first_medium_fails;
    bool on_last_medium;
    bool expect_error;
  };
  for (const Case& c : std::vector<Case>{{"AccessErrorThenFound", ErrorKind::kAccess, true, false},
                                         {"OtherErrorThenFound", ErrorKind::kOther, true, false},
                                         {"AccessErrorNowhere", ErrorKind::kAccess, false, false},
                                         {"OtherErrorNowhere", ErrorKind::kOther, false, true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(roots / "media/c/upd1.bak");
    if (c.on_last_medium) WriteFileBytes(roots / "media/c/upd1.bak", "c");
    FaultFileSystem fs(SystemFileSystem());
    fs.AddRule({FsOp::kProbe, 1, c.first_medium_fails});
    MountedMedia media(fs, {roots / "media"});
    auto found = media.Find("upd1.bak");
    EXPECT_EQ(fs.Count(FsOp::kProbe), 3);
    if (c.expect_error) {
      ASSERT_FALSE(found.ok());
      EXPECT_EQ(found.error().kind, ErrorKind::kOther);
      continue;
    }
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->has_value(), c.on_last_medium);
  }
}

}  // namespace
}  // namespace actualiza
