#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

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

TEST(WinFileSystemTest, WritesAndReadsFilesUnderWideNames) {
  TempDir dir;
  FileSystem& fs = SystemFileSystem();
  const std::string path = dir / "Versión ñ.Dat";
  auto created = fs.CreateExclusive(path);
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
  auto over_file = fs.CreateExclusive(dir / "old.BAK.gz");
  ASSERT_FALSE(over_file.ok());
  EXPECT_EQ(ReadFileBytes(dir / "old.BAK.gz"), "keep");
  EXPECT_FALSE(fs.CreateExclusive(dir / "sub").ok());
  // A device name is never handed out as a file, wherever it stands.
  auto device = fs.CreateExclusive(dir / "NUL");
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
  Result<std::vector<std::string>> names = fs.ListNames(dir.path());
  ASSERT_TRUE(names.ok()) << names.error().description;
  for (const char* name : {"a.dll", "hidden", "system", "sub"}) {
    EXPECT_NE(std::find(names->begin(), names->end(), name), names->end()) << name;
  }
  EXPECT_EQ(std::find(names->begin(), names->end(), "."), names->end());
  EXPECT_FALSE(fs.ListNames(dir / "missing").ok());
  EXPECT_FALSE(fs.ListNames(dir / "*").ok());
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
  Result<std::vector<std::string>> names = fs.ListFiles(dir.path(), 100);
  ASSERT_TRUE(names.ok()) << names.error().description;
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"Año.dll", "a.dll"}));
  for (const std::string& name : *names) {
    EXPECT_EQ(*fs.Probe(JoinPath(dir.path(), name)), PathKind::kFile) << name;
  }
  EXPECT_EQ(fs.ListFiles(dir.path(), 1)->size(), 1u);
  EXPECT_FALSE(fs.ListFiles(dir / "missing", 100).ok());
  EXPECT_FALSE(fs.ListFiles(dir / "*", 100).ok());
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

TEST(WinFileSystemTest, ReadOnlyFilesNeedTheirAttributesCleared) {
  TempDir dir;
  FileSystem& fs = SystemFileSystem();
  WriteFileBytes(dir / "app.exe", "old");
  SetAttributes(dir / "app.exe", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  Status refused = fs.Remove(dir / "app.exe");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, ErrorKind::kAccess);
  EXPECT_EQ(refused.error().code, static_cast<int>(ERROR_ACCESS_DENIED));

  ASSERT_TRUE(fs.ClearAttributes(dir / "app.exe").ok());
  EXPECT_EQ(::GetFileAttributesW(Wide(dir / "app.exe").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_TRUE(fs.Remove(dir / "app.exe").ok());
  EXPECT_FALSE(PathExists(dir / "app.exe"));

  Status missing = fs.Remove(dir / "app.exe");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::kAccess);
  EXPECT_FALSE(fs.ClearAttributes(dir / "app.exe").ok());
}

TEST(WinFileSystemTest, FileHeldOpenByAnotherProgramIsAnAccessError) {
  TempDir dir;
  FileSystem& fs = SystemFileSystem();
  WriteFileBytes(dir / "in-use.dll", "old");
  HANDLE held = ::CreateFileW(Wide(dir / "in-use.dll").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto open = fs.OpenRead(dir / "in-use.dll");
  Status remove = fs.Remove(dir / "in-use.dll");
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
  auto file = fs.OpenRead(dir / "upd1.bak");
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(fs.Rename(dir / "upd1.bak", dir / "aside").ok());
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
  FileSystem& fs = SystemFileSystem();
  WriteFileBytes(dir / "app.exe", "old");
  WriteFileBytes(dir / "app.exe.BAK", "new");
  ASSERT_TRUE(fs.Rename(dir / "app.exe.BAK", dir / "app.exe").ok());
  EXPECT_EQ(ReadFileBytes(dir / "app.exe"), "new");
  EXPECT_FALSE(PathExists(dir / "app.exe.BAK"));
  Status missing = fs.Rename(dir / "app.exe.BAK", dir / "app.exe");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::kAccess);
  EXPECT_TRUE(fs.SyncDirectory(dir.path()).ok());
  EXPECT_FALSE(fs.SyncDirectory(dir / "app.exe").ok());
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
