// Held folders on Windows: every call by one name relative to the held folder, names that are no
// single entry refused before the system is asked, links in place of a folder refused, and a
// held folder that nobody can rename or remove.
#include "platform/folder.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "platform/win/flush_calls.h"
#include "platform/win/wide_text.h"
#include "support/temp_dir.h"

namespace actualiza {
namespace {

std::span<const std::byte> Bytes(const std::string& s) {
  return std::as_bytes(std::span<const char>(s.data(), s.size()));
}

std::wstring Wide(const std::string& path) { return Utf8ToWide(path).value(); }

std::unique_ptr<Folder> Open(const std::string& path) {
  auto folder = SystemFileSystem().OpenFolder(path);
  EXPECT_TRUE(folder.ok()) << path << ": " << folder.error().description;
  return folder.ok() ? std::move(*folder) : nullptr;
}

void WriteIn(Folder& folder, const std::string& name, const std::string& bytes) {
  auto file = folder.CreateExclusive(name);
  ASSERT_TRUE(file.ok()) << name << ": " << file.error().description;
  ASSERT_TRUE((*file)->Write(Bytes(bytes)).ok());
  ASSERT_TRUE((*file)->Close().ok());
}

std::string ReadIn(Folder& folder, const std::string& name) {
  auto file = folder.OpenRead(name);
  if (!file.ok()) return "<" + file.error().description + ">";
  std::string bytes(64, '\0');
  auto n = (*file)->ReadAt(0, std::as_writable_bytes(std::span<char>(bytes)));
  return n.ok() ? bytes.substr(0, *n) : "<read failed>";
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(WinFolderTest, ChangesEverythingByNameInsideTheHeldFolder) {
  TempDir dir;
  auto root = Open(dir.path());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->display_path(), dir.path());
  auto made = root->MakeFolder("Bibliotecas ñ");
  ASSERT_TRUE(made.ok()) << made.error().description;
  Folder& lib = **made;
  const std::string lib_path = dir / "Bibliotecas ñ";
  EXPECT_EQ(lib.display_path(), lib_path);
  EXPECT_FALSE(root->MakeFolder("Bibliotecas ñ").ok());

  WriteIn(lib, "a.dll", "nuevo");
  EXPECT_EQ(ReadFileBytes(lib_path + "\\" + "a.dll"), "nuevo");
  EXPECT_FALSE(lib.CreateExclusive("A.DLL").ok()) << "a name in other letter case is the same";
  EXPECT_EQ(ReadIn(lib, "A.dll"), "nuevo");

  WriteFileBytes(lib_path + "\\" + "oculto.ini", "");
  ASSERT_TRUE(::SetFileAttributesW(Wide(lib_path + "\\" + "oculto.ini").c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(::CreateDirectoryW(Wide(lib_path + "\\" + "sub").c_str(), nullptr));
  EXPECT_EQ(*lib.Probe("a.dll"), PathKind::kFile);
  EXPECT_EQ(*lib.Probe("oculto.ini"), PathKind::kNone);
  EXPECT_EQ(*lib.Probe("sub"), PathKind::kDirectory);
  EXPECT_EQ(*lib.Probe("falta.dll"), PathKind::kNone);
  EXPECT_EQ(*lib.ProbeEntry("oculto.ini"), EntryKind::kOther);
  EXPECT_EQ(*lib.ProbeEntry("sub"), EntryKind::kDirectory);
  EXPECT_EQ(*lib.ProbeEntry("falta.dll"), EntryKind::kNone);

  auto names = lib.ListNames();
  ASSERT_TRUE(names.ok()) << names.error().description;
  EXPECT_TRUE(Has(*names, "a.dll") && Has(*names, "oculto.ini") && Has(*names, "sub"));
  EXPECT_FALSE(Has(*names, ".") || Has(*names, ".."));
  auto files = lib.ListFiles(100);
  ASSERT_TRUE(files.ok()) << files.error().description;
  EXPECT_EQ(*files, std::vector<std::string>{"a.dll"});
  EXPECT_EQ(lib.ListFiles(0)->size(), 0u);

  // The hidden, read-only file becomes an ordinary one, listed and replaceable.
  ASSERT_TRUE(lib.ClearAttributes("oculto.ini").ok());
  EXPECT_EQ(*lib.Probe("oculto.ini"), PathKind::kFile);

  WriteIn(lib, "a.dll.BAK", "más nuevo");
  ASSERT_TRUE(lib.Rename("a.dll.BAK", "a.dll").ok());
  EXPECT_EQ(ReadIn(lib, "a.dll"), "más nuevo");
  EXPECT_EQ(*lib.Probe("a.dll.BAK"), PathKind::kNone);

  ASSERT_TRUE(lib.Remove("oculto.ini").ok());
  EXPECT_FALSE(PathExists(lib_path + "\\" + "oculto.ini"));
  EXPECT_FALSE(lib.Remove("sub").ok()) << "Remove takes files only";
  EXPECT_FALSE(lib.Remove("oculto.ini").ok());

  auto opened = lib.OpenFolder("sub");
  ASSERT_TRUE(opened.ok()) << opened.error().description;
  WriteIn(**opened, "c.txt", "c");
  EXPECT_EQ(ReadFileBytes(lib_path + "\\sub\\c.txt"), "c");
  EXPECT_FALSE(lib.OpenFolder("a.dll").ok()) << "a file is no folder";
  EXPECT_FALSE(lib.OpenFolder("falta").ok());
  ASSERT_TRUE((*opened)->Remove("c.txt").ok());
  ASSERT_TRUE((*opened)->Sync().ok());
  opened->reset();
  EXPECT_FALSE(lib.RemoveEmptyFolder("falta").ok());
  ASSERT_TRUE(lib.RemoveEmptyFolder("sub").ok());
  EXPECT_FALSE(PathExists(lib_path + "\\" + "sub"));

  ASSERT_TRUE(lib.SyncFiles({"a.dll"}, {}).ok());
  ASSERT_TRUE(lib.Sync().ok());
  // Nothing of the flushes is left behind.
  EXPECT_EQ(*lib.ListNames(), std::vector<std::string>{"a.dll"});
}

// Names inside a held folder are relative to its handle: no path is formed, so the length of the
// paths to them is bounded by nothing the program sets.
TEST(WinFolderTest, ReachesFoldersBeyondTheOldPathLimit) {
  TempDir dir;
  auto root = Open(dir.path());
  ASSERT_NE(root, nullptr);
  std::vector<std::unique_ptr<Folder>> chain;
  std::string path = dir.path();
  Folder* at = root.get();
  for (int level = 0; level < 6; ++level) {
    const std::string name = std::string(50, static_cast<char>('a' + level));
    auto made = at->MakeFolder(name);
    ASSERT_TRUE(made.ok()) << level << ": " << made.error().description;
    chain.push_back(std::move(*made));
    at = chain.back().get();
    path = JoinPath(path, name);
  }
  ASSERT_GT(path.size(), 300u);
  WriteIn(*at, "hondo.txt", "al fondo");
  EXPECT_EQ(at->display_path(), path);
  auto file = SystemFileSystem().OpenRead(JoinPath(path, "hondo.txt"));
  ASSERT_TRUE(file.ok()) << file.error().description;
  EXPECT_EQ(*(*file)->Length(), 8u);
}

TEST(WinFolderTest, LocksTheFolderForOneHolderAtATime) {
  TempDir dir;
  auto root = Open(dir.path());
  ASSERT_NE(root, nullptr);
  auto first = root->Lock("~bloqueo");
  ASSERT_TRUE(first.ok()) << first.error().description;
  ASSERT_NE(*first, nullptr);
  auto second = root->Lock("~bloqueo");
  ASSERT_TRUE(second.ok()) << second.error().description;
  EXPECT_EQ(*second, nullptr) << "a second holder took the lock";
  first->reset();
  EXPECT_FALSE(PathExists(dir / "~bloqueo")) << "the lock's file outlived it";
  auto again = root->Lock("~bloqueo");
  ASSERT_TRUE(again.ok());
  EXPECT_NE(*again, nullptr);
}

TEST(WinFolderTest, RenameReplacesAReadOnlyFileInOneStep) {
  TempDir dir;
  auto root = Open(dir.path());
  ASSERT_NE(root, nullptr);
  WriteIn(*root, "app.exe", "viejo");
  ASSERT_TRUE(::SetFileAttributesW(Wide(dir / "app.exe").c_str(), FILE_ATTRIBUTE_READONLY));
  WriteIn(*root, "app.exe.BAK", "nuevo");
  Status renamed = root->Rename("app.exe.BAK", "app.exe");
  ASSERT_TRUE(renamed.ok()) << renamed.error().description;
  EXPECT_EQ(ReadFileBytes(dir / "app.exe"), "nuevo");
  EXPECT_EQ(*root->ListNames(), std::vector<std::string>{"app.exe"});
  // A missing source changes nothing.
  EXPECT_FALSE(root->Rename("falta.BAK", "app.exe").ok());
  EXPECT_EQ(ReadFileBytes(dir / "app.exe"), "nuevo");
}

bool ReadOnly(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// What the update run does with a read-only installed file, step by step: its copy takes the
// attribute, is flushed, takes the installed name, and is replaced in turn by the next copy; a
// copy of a writable file stays writable, and one left read-only is removed all the same.
TEST(WinFolderTest, AReadOnlyFilesCopyTakesItsAttributeAndIsReplacedAgain) {
  TempDir dir;
  auto root = Open(dir.path());
  ASSERT_NE(root, nullptr);
  WriteIn(*root, "app.exe", "viejo");
  WriteIn(*root, "datos.txt", "viejos");
  ASSERT_TRUE(::SetFileAttributesW(Wide(dir / "app.exe").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(root->MakeFolder("sub").ok());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::string text = "nuevo " + std::to_string(round);
    WriteIn(*root, "app.exe.BAK", text);
    WriteIn(*root, "datos.txt.BAK", text);
    ASSERT_TRUE(root->CopyPermissions("app.exe", "app.exe.BAK").ok());
    ASSERT_TRUE(root->CopyPermissions("datos.txt", "datos.txt.BAK").ok());
    EXPECT_TRUE(ReadOnly(dir / "app.exe.BAK"));
    EXPECT_FALSE(ReadOnly(dir / "datos.txt.BAK"));
    Status synced = root->SyncFiles({"app.exe.BAK", "datos.txt.BAK"}, {});
    ASSERT_TRUE(synced.ok()) << synced.error().description;
    EXPECT_TRUE(ReadOnly(dir / "app.exe.BAK")) << "the flush left the copy writable";
    Status renamed = root->Rename("app.exe.BAK", "app.exe");
    ASSERT_TRUE(renamed.ok()) << renamed.error().description;
    ASSERT_TRUE(root->Rename("datos.txt.BAK", "datos.txt").ok());
    EXPECT_EQ(ReadFileBytes(dir / "app.exe"), text);
    EXPECT_TRUE(ReadOnly(dir / "app.exe"));
    EXPECT_FALSE(ReadOnly(dir / "datos.txt"));
  }
  // A model that is no file, or is missing, gives nothing.
  WriteIn(*root, "c.txt", "c");
  EXPECT_TRUE(root->CopyPermissions("sub", "c.txt").ok());
  EXPECT_TRUE(root->CopyPermissions("falta.txt", "c.txt").ok());
  EXPECT_FALSE(ReadOnly(dir / "c.txt"));
  // A copy left read-only by a run that ended goes as any other.
  ASSERT_TRUE(root->CopyPermissions("app.exe", "c.txt").ok());
  ASSERT_TRUE(ReadOnly(dir / "c.txt"));
  Status removed = root->Remove("c.txt");
  ASSERT_TRUE(removed.ok()) << removed.error().description;
  EXPECT_FALSE(PathExists(dir / "c.txt"));
  EXPECT_EQ(*root->ListNames(), (std::vector<std::string>{"app.exe", "datos.txt", "sub"}));
}

TEST(WinFolderTest, AHeldFolderCannotBeRenamedOrRemovedByAnotherOpener) {
  TempDir dir;
  auto root = Open(dir.path());
  ASSERT_NE(root, nullptr);
  auto lib = root->MakeFolder("lib");
  ASSERT_TRUE(lib.ok()) << lib.error().description;
  ASSERT_TRUE(::CreateDirectoryW(Wide(dir / "otra").c_str(), nullptr));

  // What a process that would put a link in its place has to do first.
  EXPECT_FALSE(::MoveFileExW(Wide(dir / "lib").c_str(), Wide(dir / "lib-fuera").c_str(), 0));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(::RemoveDirectoryW(Wide(dir / "lib").c_str()));
  EXPECT_FALSE(::MoveFileExW(Wide(dir / "otra").c_str(), Wide(dir / "lib").c_str(),
                             MOVEFILE_REPLACE_EXISTING));
  WriteIn(**lib, "a.dll", "nuevo");
  EXPECT_EQ(ReadFileBytes(dir.path() + "\\lib\\" + "a.dll"), "nuevo");
  // The installation folder itself is held as well.
  auto parent = Open(dir / "lib");
  EXPECT_FALSE(::MoveFileExW(Wide(dir.path()).c_str(), Wide(dir.path() + "-fuera").c_str(), 0));

  // Others may still read the folder and add to it, and once let go it is theirs again.
  WriteFileBytes(dir.path() + "\\lib\\" + "b.dll", "otro");
  parent.reset();
  lib->reset();
  EXPECT_TRUE(::MoveFileExW(Wide(dir / "lib").c_str(), Wide(dir / "lib-fuera").c_str(), 0));
}

// Another process's helper that, from the moment the folder exists, tries again and again to
// rename it away and put a folder of its own in its place (under Wine, which makes no junctions,
// the nearest it can come to a link): while the folder is held, every try fails and every file
// lands in it.
TEST(WinFolderTest, AFolderSwappedAtAnyMomentWhileHeldKeepsEveryFile) {
  TempDir dir;
  auto root = Open(dir.path());
  ASSERT_NE(root, nullptr);
  const std::wstring lib = Wide(dir / "lib");
  const std::wstring away = Wide(dir / "lib-fuera");
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    // Tries until it is destroyed, also when an assertion ends the round early.
    struct Swapper {
      std::atomic<bool> done{false};
      std::atomic<int> swaps{0};
      std::atomic<int> tries{0};
      std::thread thread;
      ~Swapper() {
        done.store(true);
        if (thread.joinable()) thread.join();
      }
    } swapper;
    swapper.thread = std::thread([&] {
      while (!swapper.done.load()) {
        swapper.tries.fetch_add(1);
        if (::MoveFileExW(lib.c_str(), away.c_str(), 0)) {
          swapper.swaps.fetch_add(1);
          ::CreateDirectoryW(lib.c_str(), nullptr);
        }
      }
    });
    auto made = root->MakeFolder("lib");
    ASSERT_TRUE(made.ok()) << made.error().description;
    for (int i = 0; i < 30; ++i) {
      const std::string name = "f" + std::to_string(i) + ".dll";
      WriteIn(**made, name + ".BAK", "nuevo " + std::to_string(i));
      ASSERT_TRUE((*made)->Rename(name + ".BAK", name).ok());
    }
    ASSERT_TRUE((*made)->SyncFiles({"f0.dll"}, {}).ok());
    swapper.done.store(true);
    swapper.thread.join();
    EXPECT_EQ(swapper.swaps.load(), 0) << "the held folder was renamed away";
    EXPECT_GT(swapper.tries.load(), 0);
    EXPECT_EQ((*made)->ListFiles(100)->size(), 30u);
    EXPECT_EQ(ReadFileBytes(dir / "lib" + "\\f29.dll"), "nuevo 29");
    EXPECT_FALSE(PathExists(dir / "lib-fuera"));
    for (int i = 0; i < 30; ++i)
      ASSERT_TRUE((*made)->Remove("f" + std::to_string(i) + ".dll").ok());
    made->reset();
    ASSERT_TRUE(root->RemoveEmptyFolder("lib").ok());
  }
}

// Counts the flushes and answers for the volume's file system as it is told to.
class CountingFlushCalls final : public FlushCalls {
 public:
  explicit CountingFlushCalls(const wchar_t* file_system) : file_system_(file_system) {}
  bool HasDataOnlyFlush() override { return true; }
  bool FlushDataOnly(HANDLE file) override {
    ++data;
    return SystemFlushCalls().FlushFully(file);
  }
  bool FlushFully(HANDLE file) override {
    ++full;
    return SystemFlushCalls().FlushFully(file);
  }
  bool Rename(HANDLE file, HANDLE folder, std::wstring_view to) override {
    return SystemFlushCalls().Rename(file, folder, to);
  }
  std::wstring FileSystemName(HANDLE) override { return file_system_; }

  int data = 0;
  int full = 0;

 private:
  const wchar_t* file_system_;
};

struct VolumeCase {
  const char* name;
  const wchar_t* file_system;
  int data;  // flushes of data alone
  int full;  // full flushes: each file's own, or the group's one
};

class WinFolderFlushTest : public testing::TestWithParam<VolumeCase> {};

TEST_P(WinFolderFlushTest, BatchesOnlyWhereTheFileSystemJournalsItsMetadata) {
  TempDir dir;
  auto root = Open(dir.path());
  ASSERT_NE(root, nullptr);
  for (const char* name : {"a.dll", "b.dll", "c.dll"}) WriteIn(*root, name, name);
  CountingFlushCalls calls(GetParam().file_system);
  {
    ScopedFlushCalls seam(calls);
    ASSERT_TRUE(root->SyncFiles({"a.dll", "b.dll", "c.dll"}, {}).ok());
  }
  EXPECT_EQ(calls.data, GetParam().data);
  EXPECT_EQ(calls.full, GetParam().full);
  EXPECT_EQ(root->ListNames()->size(), 3u) << "the flush left a file behind";
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, WinFolderFlushTest,
    testing::Values(VolumeCase{"Ntfs", L"NTFS", 3, 1}, VolumeCase{"ReFs", L"ReFS", 3, 1},
                    VolumeCase{"Fat32", L"FAT32", 0, 3}, VolumeCase{"Fat", L"FAT", 0, 3},
                    VolumeCase{"ExFat", L"exFAT", 0, 3}, VolumeCase{"Unknown", L"", 0, 3}),
    [](const testing::TestParamInfo<VolumeCase>& p) { return std::string(p.param.name); });

struct NameCase {
  const char* name;
  const char* entry;
};

class WinFolderNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(WinFolderNameTest, RefusesWhatIsNotOneEntryBeforeAskingTheSystem) {
  TempDir dir;
  ASSERT_TRUE(::CreateDirectoryW(Wide(dir / "sub").c_str(), nullptr));
  WriteFileBytes(dir.path() + "\\sub\\a.txt", "dentro");
  WriteFileBytes(dir / "a.txt", "fuera");
  auto root = Open(dir / "sub");
  ASSERT_NE(root, nullptr);
  const std::string entry = GetParam().entry;
  auto expect_refused = [&](const Error& error, const char* call) {
    EXPECT_EQ(error.kind, ErrorKind::kBadFileName) << call << ": " << error.description;
  };
  auto created = root->CreateExclusive(entry);
  ASSERT_FALSE(created.ok());
  expect_refused(created.error(), "CreateExclusive");
  auto read = root->OpenRead(entry);
  ASSERT_FALSE(read.ok());
  expect_refused(read.error(), "OpenRead");
  auto folder = root->OpenFolder(entry);
  ASSERT_FALSE(folder.ok());
  expect_refused(folder.error(), "OpenFolder");
  auto made = root->MakeFolder(entry);
  ASSERT_FALSE(made.ok());
  expect_refused(made.error(), "MakeFolder");
  auto probed = root->Probe(entry);
  ASSERT_FALSE(probed.ok());
  expect_refused(probed.error(), "Probe");
  Status renamed = root->Rename("a.txt", entry);
  ASSERT_FALSE(renamed.ok());
  expect_refused(renamed.error(), "Rename");
  Status removed = root->Remove(entry);
  ASSERT_FALSE(removed.ok());
  expect_refused(removed.error(), "Remove");
  EXPECT_EQ(ReadFileBytes(dir / "a.txt"), "fuera");
  EXPECT_EQ(ReadFileBytes(dir.path() + "\\sub\\a.txt"), "dentro");
  EXPECT_EQ(*root->ListNames(), std::vector<std::string>{"a.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Names, WinFolderNameTest,
    testing::Values(NameCase{"Parent", ".."}, NameCase{"Itself", "."}, NameCase{"Empty", ""},
                    NameCase{"Backslash", "..\\a.txt"}, NameCase{"Slash", "../a.txt"},
                    NameCase{"InnerBackslash", "x\\a.txt"},
                    NameCase{"AlternateStream", "a.txt:flujo"},
                    NameCase{"DefaultStream", "a.txt::$DATA"}, NameCase{"Drive", "C:"},
                    NameCase{"Wildcard", "*.txt"}, NameCase{"DosWildcard", "a<"},
                    NameCase{"Device", "CON"}, NameCase{"DeviceWithExtension", "nul.txt"},
                    NameCase{"Port", "com1"}, NameCase{"TrailingDot", "a.txt."},
                    NameCase{"TrailingSpace", "a.txt "}, NameCase{"ControlCharacter", "a\tb"},
                    NameCase{"NotUtf8", "a\xff"}),
    [](const testing::TestParamInfo<NameCase>& p) { return std::string(p.param.name); });

// Makes `link` a junction that leads to the folder `target`; false where the system cannot
// (Wine has no junctions).
bool MakeJunction(const std::string& link, const std::string& target) {
  if (!::CreateDirectoryW(Wide(link).c_str(), nullptr)) return false;
  HANDLE handle = ::CreateFileW(Wide(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + Wide(target);
  const size_t name_bytes = substitute.size() * sizeof(wchar_t);
  // The mount point's reparse data: tag, length, then the substitute and print names.
  std::vector<std::byte> data(8 + 8 + name_bytes + 2 * sizeof(wchar_t));
  auto put16 = [&](size_t at, size_t value) {
    const uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(data.data() + at, &v, 2);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(data.data(), &tag, 4);
  put16(4, data.size() - 8);
  put16(8, 0);
  put16(10, name_bytes);
  put16(12, name_bytes + sizeof(wchar_t));
  put16(14, 0);
  std::memcpy(data.data() + 16, substitute.data(), name_bytes);
  DWORD returned = 0;
  const bool made =
      ::DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, data.data(),
                        static_cast<DWORD>(data.size()), nullptr, 0, &returned, nullptr) != FALSE;
  ::CloseHandle(handle);
  if (!made) ::RemoveDirectoryW(Wide(link).c_str());
  return made;
}

// Links in place of a folder and of a file: a junction and a symbolic link where the system
// makes them; under Wine, which makes neither, the folder that the environment's
// ACTUALIZA_TEST_LINKS names, where the test script made "dentro" with two symbolic links of the
// host, "lib" to the sibling folder "fuera" and "enlace.txt" to "fuera\f.txt" (Wine follows
// such links when it opens them, and shows them as reparse points only in listings).
TEST(WinFolderTest, RefusesLinksInPlaceOfAFolderOrAFile) {
  TempDir dir;
  std::string inside = dir / "dentro";
  std::string outside = dir / "fuera";
  ASSERT_TRUE(::CreateDirectoryW(Wide(inside).c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW(Wide(outside).c_str(), nullptr));
  WriteFileBytes(outside + "\\f.txt", "fuera");
  bool file_link = false;
  if (MakeJunction(inside + "\\lib", outside)) {
    // Wine would report success and make nothing; Windows makes it where links may be made.
    file_link = ::CreateSymbolicLinkW(Wide(inside + "\\enlace.txt").c_str(),
                                      Wide(outside + "\\f.txt").c_str(),
                                      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
                PathExists(inside + "\\enlace.txt");
  } else {
    const char* links = std::getenv("ACTUALIZA_TEST_LINKS");
    if (links == nullptr) GTEST_SKIP() << "no junctions here, and no folder of links given";
    inside = std::string(links) + "\\dentro";
    outside = std::string(links) + "\\fuera";
    ASSERT_TRUE(PathExists(inside + "\\lib")) << inside;
    WriteFileBytes(outside + "\\f.txt", "fuera");
  }
  auto root = Open(inside);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(*root->ProbeEntry("lib"), EntryKind::kLink);
  auto lib = root->OpenFolder("lib");
  ASSERT_FALSE(lib.ok()) << "the link was followed";
  EXPECT_EQ(lib.error().kind, ErrorKind::kAccess);
  EXPECT_TRUE(IsRefusedFolder(lib.error())) << lib.error().code;
  EXPECT_FALSE(root->MakeFolder("lib").ok());
  // Neither through it nor onto what it leads to.
  EXPECT_FALSE(root->RemoveEmptyFolder("lib").ok());
  EXPECT_FALSE(root->CreateExclusive("lib").ok());
  // Opened as the installation folder itself, the link is refused too.
  auto direct = SystemFileSystem().OpenFolder(inside + "\\lib");
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.error().kind, ErrorKind::kAccess);
  EXPECT_TRUE(IsRefusedFolder(direct.error())) << direct.error().code;
  if (file_link) {
    EXPECT_EQ(*root->ProbeEntry("enlace.txt"), EntryKind::kLink);
    EXPECT_FALSE(root->OpenRead("enlace.txt").ok()) << "read through the link";
    EXPECT_FALSE(root->ClearAttributes("enlace.txt").ok());
    EXPECT_FALSE(root->Rename("enlace.txt", "movido.txt").ok());
    EXPECT_FALSE(root->CreateExclusive("enlace.txt").ok());
    // Replacing or removing the link itself is no harm; what it leads to stays.
    WriteIn(*root, "nuevo.txt", "nuevo");
    EXPECT_TRUE(root->Rename("nuevo.txt", "enlace.txt").ok());
  }
  EXPECT_EQ(ReadFileBytes(outside + "\\f.txt"), "fuera");
  auto left = SystemFileSystem().OpenFolder(outside);
  ASSERT_TRUE(left.ok()) << left.error().description;
  EXPECT_EQ(*(*left)->ListNames(), std::vector<std::string>{"f.txt"})
      << "something was written or removed through a link";
}

}  // namespace
}  // namespace actualiza
