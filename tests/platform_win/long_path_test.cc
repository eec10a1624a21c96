// Paths past 260 characters: the form the file system hands the system, and a whole update run
// into a folder nested deeper than that.
#include "platform/win/long_path.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/file_system.h"
#include "platform/folder.h"
#include "platform/win/wide_text.h"
#include "update/run_fixture.h"

namespace actualiza {
namespace {

struct FormCase {
  const char* name;
  const wchar_t* path;
  const wchar_t* form;
};

class LongPathFormTest : public testing::TestWithParam<FormCase> {};

TEST_P(LongPathFormTest, FullPathsTakeTheFormThatHasNoLengthLimit) {
  EXPECT_EQ(LongPathForm(GetParam().path), GetParam().form);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LongPathFormTest,
    testing::Values(
        FormCase{"WithDrive", L"C:\\Datos\\Versi\u00f3n.Dat", L"\\\\?\\C:\\Datos\\Versi\u00f3n.Dat"},
        FormCase{"MadeCompleteAsTheSystemWould", L"C:/Datos/./viejo/../a.txt. ",
                 L"\\\\?\\C:\\Datos\\a.txt"},
        FormCase{"DirectoryKeepsItsSeparator", L"C:\\Datos\\", L"\\\\?\\C:\\Datos\\"},
        FormCase{"OnAShare", L"\\\\servidor\\datos\\a.txt", L"\\\\?\\UNC\\servidor\\datos\\a.txt"},
        FormCase{"AlreadyInThatForm", L"\\\\?\\C:\\a\\..\\b", L"\\\\?\\C:\\a\\..\\b"},
        FormCase{"Relative", L"Datos\\a.txt", L"Datos\\a.txt"},
        FormCase{"DriveRelative", L"C:a.txt", L"C:a.txt"},
        FormCase{"Device", L"\\\\.\\NUL", L"\\\\.\\NUL"}),
    [](const testing::TestParamInfo<FormCase>& p) { return std::string(p.param.name); });

class LongFolderTest : public RunTest {};

// A folder nested to more than 300 characters, the copies' ".BAK.gz" names longer still: the
// run replaces a file, adds one and writes the ledger there, through the machine's file system.
TEST_F(LongFolderTest, UpdatesAFolderNestedPastTheOldLimit) {
  std::string deep = target_;
  const std::string part(60, 'c');
  while (deep.size() <= 320) {
    deep = JoinPath(deep, part);
    ASSERT_TRUE(::CreateDirectoryW(LongPathForm(Utf8ToWide(deep).value()).c_str(), nullptr))
        << deep.size();
  }
  FileSystem& fs = SystemFileSystem();
  const std::string old_file = JoinPath(deep, "viejo.txt");
  {
    auto created = CreateNewFile(old_file);
    ASSERT_TRUE(created.ok()) << created.error().description;
    const std::string old_text = "version anterior";
    ASSERT_TRUE((*created)->Write(std::as_bytes(std::span(old_text))).ok());
    ASSERT_TRUE((*created)->Close().ok());
  }
  Make({F("viejo.txt", "reemplazo"), F("nuevo.txt", "nuevo")});
  state_.TargetDir = deep;
  RunServices services{fs, dialogs_, view_, media_};
  ASSERT_EQ(Procesa(state_, services), RunResult::kFinished) << view_.files_text;

  auto read = [&](const std::string& name) {
    auto file = fs.OpenRead(JoinPath(deep, name));
    if (!file.ok()) return std::string("(") + file.error().description + ")";
    std::string text(64, '\0');
    auto n = (*file)->ReadAt(0, std::as_writable_bytes(std::span(text)));
    text.resize(n.ok() ? *n : 0);
    return text;
  };
  EXPECT_EQ(read("viejo.txt"), "reemplazo");
  EXPECT_EQ(read("nuevo.txt"), "nuevo");
  EXPECT_NE(read(kVersionFileName).find("[nuevo.txt]"), std::string::npos);
  auto folder = fs.OpenFolder(deep);
  ASSERT_TRUE(folder.ok()) << folder.error().description;
  Result<std::vector<std::string>> names = (*folder)->ListNames();
  ASSERT_TRUE(names.ok()) << names.error().description;
  for (const std::string& name : *names) EXPECT_FALSE(IsTemporary(name)) << name;
}

}  // namespace
}  // namespace actualiza
