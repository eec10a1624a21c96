#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>

#include "platform/folder.h"
#include "platform/program_path.h"
#include "platform/win/wide_text.h"
#include "support/temp_dir.h"

namespace actualiza {
namespace {

std::span<const std::byte> Bytes(const std::string& s) {
  return std::as_bytes(std::span<const char>(s.data(), s.size()));
}

std::wstring Wide(const std::string& path) { return Utf8ToWide(path).value(); }

void SetAttributes(const std::string& path, DWORD attributes) {
  ASSERT_TRUE(::SetFileAttributesW(Wide(path).c_str(), attributes)) << path;
}

// The folder at `path`, held; null (and a failure) when it cannot be.
std::unique_ptr<Folder> Open(const std::string& path) {
  auto folder = SystemFileSystem().OpenFolder(path);
  EXPECT_TRUE(folder.ok()) << path << ": " << folder.error().description;
  return folder.ok() ? std::move(*folder) : nullptr;
}

TEST(WinFileSystemTest, WritesAndReadsFilesUnderWideNames) {
  TempDir dir;
  FileSystem& fs = SystemFileSystem();
  const std::string path = dir / "Versión ñ.Dat";
  // A new file by its path, in the folder that holds it, as the tools write theirs.
  auto created = CreateNewFile(path);
  ASSERT_TRUE(created.ok()) << created.error().description;
  ASSERT_TRUE((*created)->Write(Bytes("0123456789")).ok());
  ASSERT_TRUE((*created)->Sync().ok());
  ASSERT_TRUE((*created)->Close().ok());
  EXPECT_FALSE((*created)->Close().ok());

  // The name on disk is the UTF-16 form of the UTF-8 text, not a code page's reading of it.
  EXPECT_NE(::GetFileAttributesW((Wide(dir.path()) + L"\\Versi\u00f3n \u00f1.Dat").c_str()),
            INVALID_FILE_ATTRIBUTES);

  auto file = fs.OpenRead(path);
  ASSERT_TRUE(file.ok()) << file.error().description;
  std::string buffer(4, '\0');
  auto n = (*file)->ReadAt(8, std::as_writable_bytes(std::span<char>(buffer)));
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(buffer.substr(0, 2), "89");
  n = (*file)->ReadAt(2, std::as_writable_bytes(std::span<char>(buffer)));
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 4u);
  EXPECT_EQ(buffer, "2345");
  EXPECT_EQ(*(*file)->ReadAt(10, std::as_writable_bytes(std::span<char>(buffer))), 0u);
  EXPECT_EQ(*(*file)->Length(), 10u);
}

TEST(WinFileSystemTest, CreateExclusiveRefusesWhatIsAlreadyThere) {
  TempDir dir;
  FileSystem& fs = SystemFileSystem();
  WriteFileBytes(dir / "old.BAK.gz", "keep");
  ASSERT_TRUE(::CreateDirectoryW(Wide(dir / "sub").c_str(), nullptr));
  auto over_file = CreateNewFile(dir / "old.BAK.gz");
  ASSERT_FALSE(over_file.ok());
  EXPECT_EQ(ReadFileBytes(dir / "old.BAK.gz"), "keep");
  EXPECT_FALSE(CreateNewFile(dir / "sub").ok());
  EXPECT_FALSE(CreateNewFile(dir / "falta\\a.txt").ok());
  // A device name is never handed out as a file, wherever it stands.
  auto device = CreateNewFile(dir / "NUL");
  EXPECT_FALSE(device.ok());
  EXPECT_FALSE(fs.OpenRead(dir / "NUL").ok());
  // A directory is not a file to read.
  auto directory = fs.OpenRead(dir / "sub");
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().kind, ErrorKind::kAccess);
}

struct ProbeCase {
  const char* name;
  const char* path;  // relative to the fixture directory
  PathKind kind;
};

class WinProbeTest : public testing::TestWithParam<ProbeCase> {
 protected:
  void SetUp() override {
    WriteFileBytes(dir_ / "a.dll", "");
    WriteFileBytes(dir_ / "read-only.exe", "");
    SetAttributes(dir_ / "read-only.exe", FILE_ATTRIBUTE_READONLY);
    WriteFileBytes(dir_ / "hidden.ini", "");
    SetAttributes(dir_ / "hidden.ini", FILE_ATTRIBUTE_HIDDEN);
    WriteFileBytes(dir_ / "system.sys", "");
    SetAttributes(dir_ / "system.sys", FILE_ATTRIBUTE_SYSTEM);
    ASSERT_TRUE(::CreateDirectoryW(Wide(dir_ / "sub").c_str(), nullptr));
  }
  TempDir dir_;
};

TEST_P(WinProbeTest, ListsOrdinaryFilesOnly) {
  auto kind = SystemFileSystem().Probe(dir_ / GetParam().path);
  ASSERT_TRUE(kind.ok()) << kind.error().code << " " << kind.error().description;
  EXPECT_EQ(*kind, GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, WinProbeTest,
    testing::Values(ProbeCase{"Ordinary", "a.dll", PathKind::kFile},
                    ProbeCase{"OtherLetterCase", "A.DLL", PathKind::kFile},
                    ProbeCase{"ReadOnly", "read-only.exe", PathKind::kFile},
                    ProbeCase{"Hidden", "hidden.ini", PathKind::kNone},
                    ProbeCase{"System", "system.sys", PathKind::kNone},
                    ProbeCase{"Directory", "sub", PathKind::kDirectory},
                    ProbeCase{"DirectoryWithSeparator", "sub\\", PathKind::kDirectory},
                    ProbeCase{"Missing", "missing.dll", PathKind::kNone},
                    ProbeCase{"BelowAFile", "a.dll\\below", PathKind::kNone},
                    ProbeCase{"MissingDirectory", "nowhere\\a.dll", PathKind::kNone},
                    // A pattern that would match a.dll names no file exactly.
                    ProbeCase{"Wildcard", "*.dll", PathKind::kNone},
                    ProbeCase{"QuestionMark", "a.dl?", PathKind::kNone}),
    [](const testing::TestParamInfo<ProbeCase>& p) { return std::string(p.param.name); });

// Unlike a probe, the listing names whatever stands in the directory.
TEST(WinFileSystemTest, ListNamesNamesHiddenSystemFilesAndDirectories) {
  TempDir dir;
  FileSystem& fs = SystemFileSystem();
  WriteFileBytes(dir / "a.dll", "");
  WriteFileBytes(dir / "hidden", "");
  SetAttributes(dir / "hidden", FILE_ATTRIBUTE_HIDDEN);
  WriteFileBytes(dir / "system", "");
  SetAttributes(dir / "system", FILE_ATTRIBUTE_SYSTEM);
  ASSERT_TRUE(::CreateDirectoryW(Wide(dir / "sub").c_str(), nullptr));
  auto folder = Open(dir.path());
  ASSERT_NE(folder, nullptr);
  Result<std::vector<std::string>> names = folder->ListNames();
  ASSERT_TRUE(names.ok()) << names.error().description;
  for (const char* name : {"a.dll", "hidden", "system", "sub"}) {
    EXPECT_NE(std::find(names->begin(), names->end(), name), names->end()) << name;
  }
  EXPECT_EQ(std::find(names->begin(), names->end(), "."), names->end());
  EXPECT_FALSE(fs.OpenFolder(dir / "missing").ok());
  EXPECT_FALSE(fs.OpenFolder(dir / "*").ok());
}

// The files' listing holds exactly the names a probe finds to be files, up to its limit.
TEST(WinFileSystemTest, ListFilesHoldsWhatAProbeFindsToBeAFile) {
  TempDir dir;
  FileSystem& fs = SystemFileSystem();
  WriteFileBytes(dir / "a.dll", "");
  WriteFileBytes(dir / "Año.dll", "");
  WriteFileBytes(dir / "hidden", "");
  SetAttributes(dir / "hidden", FILE_ATTRIBUTE_HIDDEN);
  WriteFileBytes(dir / "system", "");
  SetAttributes(dir / "system", FILE_ATTRIBUTE_SYSTEM);
  ASSERT_TRUE(::CreateDirectoryW(Wide(dir / "sub").c_str(), nullptr));
  auto folder = Open(dir.path());
  ASSERT_NE(folder, nullptr);
  Result<std::vector<std::string>> names = folder->ListFiles(100);
  ASSERT_TRUE(names.ok()) << names.error().description;
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"Año.dll", "a.dll"}));
  for (const std::string& name : *names) {
    EXPECT_EQ(*fs.Probe(JoinPath(dir.path(), name)), PathKind::kFile) << name;
    EXPECT_EQ(*folder->Probe(name), PathKind::kFile) << name;
  }
  for (const char* name : {"hidden", "system", "sub"}) {
    EXPECT_NE(*folder->Probe(name), PathKind::kFile) << name;
  }
  EXPECT_EQ(folder->ListFiles(1)->size(), 1u);
}

TEST(WinFileSystemTest, HasOrdinaryFileLeavesOutHiddenSystemAndDirectories) {
  TempDir dir;
  FileSystem& fs = SystemFileSystem();
  EXPECT_FALSE(*fs.HasOrdinaryFile(dir.path()));
  WriteFileBytes(dir / "hidden", "");
  SetAttributes(dir / "hidden", FILE_ATTRIBUTE_HIDDEN);
  WriteFileBytes(dir / "system", "");
  SetAttributes(dir / "system", FILE_ATTRIBUTE_SYSTEM);
  ASSERT_TRUE(::CreateDirectoryW(Wide(dir / "sub").c_str(), nullptr));
  EXPECT_FALSE(*fs.HasOrdinaryFile(dir.path()));
  EXPECT_FALSE(*fs.HasOrdinaryFile(dir / "missing"));
  EXPECT_FALSE(*fs.HasOrdinaryFile(dir / "*"));
  WriteFileBytes(JoinPath(dir / "sub", "read-only"), "");
  SetAttributes(JoinPath(dir / "sub", "read-only"), FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(*fs.HasOrdinaryFile(dir / "sub"));
  EXPECT_TRUE(*fs.HasOrdinaryFile(dir / "sub\\"));
}

// A name goes from its folder whatever the file's attributes, as on other systems: a copy that
// took its installed file's read-only attribute, or one such left by an earlier run, is removed
// like any other.
TEST(WinFileSystemTest, ReadOnlyFilesAreRemovedAsAnyName) {
  TempDir dir;
  auto folder = Open(dir.path());
  ASSERT_NE(folder, nullptr);
  WriteFileBytes(dir / "app.exe", "old");
  SetAttributes(dir / "app.exe", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  Status removed = folder->Remove("app.exe");
  ASSERT_TRUE(removed.ok()) << removed.error().description;
  EXPECT_FALSE(PathExists(dir / "app.exe"));

  Status missing = folder->Remove("app.exe");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(IsNotFound(missing.error())) << missing.error().description;
  EXPECT_FALSE(folder->ClearAttributes("app.exe").ok());

  WriteFileBytes(dir / "oculto.ini", "");
  SetAttributes(dir / "oculto.ini", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  ASSERT_TRUE(folder->ClearAttributes("oculto.ini").ok());
  EXPECT_EQ(::GetFileAttributesW(Wide(dir / "oculto.ini").c_str()) &
                (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            0u);
}

TEST(WinFileSystemTest, FileHeldOpenByAnotherProgramIsAnAccessError) {
  TempDir dir;
  FileSystem& fs = SystemFileSystem();
  WriteFileBytes(dir / "in-use.dll", "old");
  HANDLE held = ::CreateFileW(Wide(dir / "in-use.dll").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto folder = Open(dir.path());
  ASSERT_NE(folder, nullptr);
  auto open = fs.OpenRead(dir / "in-use.dll");
  Status remove = folder->Remove("in-use.dll");
  ::CloseHandle(held);

  ASSERT_FALSE(open.ok());
  EXPECT_EQ(open.error().kind, ErrorKind::kAccess);
  EXPECT_EQ(open.error().code, static_cast<int>(ERROR_SHARING_VIOLATION));
  ASSERT_FALSE(remove.ok());
  EXPECT_EQ(remove.error().kind, ErrorKind::kAccess);
  EXPECT_EQ(ReadFileBytes(dir / "in-use.dll"), "old");
}

TEST(WinFileSystemTest, OpenFilesMayBeMovedAwayWhileTheyAreRead) {
  TempDir dir;
  FileSystem& fs = SystemFileSystem();
  WriteFileBytes(dir / "upd1.bak", "volume");
  auto folder = Open(dir.path());
  ASSERT_NE(folder, nullptr);
  auto file = fs.OpenRead(dir / "upd1.bak");
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(folder->Rename("upd1.bak", "aside").ok());
  std::string buffer(6, '\0');
  EXPECT_EQ(*(*file)->ReadAt(0, std::as_writable_bytes(std::span<char>(buffer))), 6u);
  EXPECT_EQ(buffer, "volume");
  // Writers are kept out while the file is read.
  HANDLE writer = ::CreateFileW(Wide(dir / "aside").c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
  EXPECT_TRUE((*file)->Close().ok());
}

TEST(WinFileSystemTest, RenameReplacesTheTarget) {
  TempDir dir;
  WriteFileBytes(dir / "app.exe", "old");
  WriteFileBytes(dir / "app.exe.BAK", "new");
  auto folder = Open(dir.path());
  ASSERT_NE(folder, nullptr);
  ASSERT_TRUE(folder->Rename("app.exe.BAK", "app.exe").ok());
  EXPECT_EQ(ReadFileBytes(dir / "app.exe"), "new");
  EXPECT_FALSE(PathExists(dir / "app.exe.BAK"));
  Status missing = folder->Rename("app.exe.BAK", "app.exe");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::kAccess);
  EXPECT_TRUE(folder->Sync().ok());
  // A file is no folder to hold.
  EXPECT_FALSE(SystemFileSystem().OpenFolder(dir / "app.exe").ok());
}

TEST(WinFileSystemTest, PathsAreFormedWithBackslashesFromTheProgramsOwnPath) {
  EXPECT_EQ(JoinPath("C:\\Datos", "upd1.bak"), "C:\\Datos\\upd1.bak");
  std::string own = OwnExecutablePath();
  ASSERT_GE(own.size(), 4u);
  EXPECT_EQ(own.substr(own.size() - 4), ".exe");
  EXPECT_NE(own.find(":\\"), std::string::npos) << own;
  EXPECT_EQ(*SystemFileSystem().Probe(own), PathKind::kFile);
  // The running program reads its own image: volume 0 of its package.
  auto image = SystemFileSystem().OpenRead(own);
  ASSERT_TRUE(image.ok()) << image.error().description;
  std::string magic(2, '\0');
  EXPECT_EQ(*(*image)->ReadAt(0, std::as_writable_bytes(std::span<char>(magic))), 2u);
  EXPECT_EQ(magic, "MZ");
}

}  // namespace
}  // namespace actualiza
