#include <gtest/gtest.h>
#include <windows.h>

#include "platform/file_system.h"
#include "platform/removable_drive.h"
#include "platform/settings.h"
#include "platform/win/drive_letter.h"
#include "platform/win/registry_settings.h"
#include "platform/win/wide_text.h"
#include "support/temp_dir.h"

namespace actualiza {
namespace {

// Writes settings under a fresh application name of the current user and removes them after.
class RegistrySettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    application_ = "Nómina prueba " + std::to_string(::GetCurrentProcessId());
    root_ = ProgramSettingsKey(Utf8ToWide(application_).value());
  }
  void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, root_.c_str()); }

  void Put(const std::wstring& section, const std::wstring& name, DWORD type, const void* data,
           DWORD size) {
    HKEY key;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, (root_ + L"\\" + section).c_str(), 0, nullptr, 0,
                                KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(::RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
  }
  void PutText(const std::wstring& section, const std::wstring& name, const std::wstring& text) {
    Put(section, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
  }

  std::string application_;
  std::wstring root_;
};

TEST_F(RegistrySettingsTest, ReadsTextValuesOfTheApplicationsSection) {
  PutText(L"Generales", L"Directorio", L"  C:\\Archivos\\N\u00f3mina\\ ");
  PutText(L"Generales", L"Programa", L"nomina.exe");
  PutText(L"Otros", L"Directorio", L"C:\\Otro");
  DWORD number = 7;
  Put(L"Generales", L"Numero", REG_DWORD, &number, sizeof number);
  std::unique_ptr<SettingsStore> store = SystemSettingsStore();

  // Values are taken literally, spaces and backslashes included.
  EXPECT_EQ(*store->ReadSetting(application_, "Generales", "Directorio"),
            "  C:\\Archivos\\Nómina\\ ");
  EXPECT_EQ(*store->ReadSetting(application_, "GENERALES", "programa"), "nomina.exe");
  EXPECT_EQ(*store->ReadSetting(application_, "Generales", "Falta"), "");
  EXPECT_EQ(*store->ReadSetting(application_, "Falta", "Directorio"), "");
  EXPECT_EQ(*store->ReadSetting(application_ + " otra", "Generales", "Directorio"), "");
  EXPECT_EQ(*store->ReadSetting(application_, "Generales", "Numero"), "");
}

TEST_F(RegistrySettingsTest, NamesThatCannotDenoteOneKeyHaveNoSettings) {
  // "<application>\Otros" as an application name would reach the section Otros\Generales.
  PutText(L"Otros\\Generales", L"Directorio", L"C:\\Otro");
  RegistrySettingsStore store;
  EXPECT_EQ(*store.ReadSetting(application_ + "\\Otros", "Generales", "Directorio"), "");
  EXPECT_EQ(*store.ReadSetting(application_, "Otros\\Generales", "Directorio"), "");
  EXPECT_EQ(*store.ReadSetting("", "Generales", "Directorio"), "");
  EXPECT_EQ(*store.ReadSetting(application_, "Generales", ""), "");
}

TEST_F(RegistrySettingsTest, LongValuesAreReadWhole) {
  std::wstring long_text(5000, L'x');
  PutText(L"Generales", L"Directorio", long_text);
  RegistrySettingsStore store;
  EXPECT_EQ(*store.ReadSetting(application_, "Generales", "Directorio"), std::string(5000, 'x'));
}

TEST(DriveLetterMediaTest, FindsOrdinaryFilesOnTheMedium) {
  TempDir medium;
  WriteFileBytes(medium / "upd1.bak", "v1");
  WriteFileBytes(medium / "upd2.bak", "v2");
  ASSERT_TRUE(
      ::SetFileAttributesW(Utf8ToWide(medium / "upd2.bak").value().c_str(), FILE_ATTRIBUTE_HIDDEN));
  DriveLetterMedia drive(SystemFileSystem(), medium.path());
  auto found = drive.Find("upd1.bak");
  ASSERT_TRUE(found.ok()) << found.error().description;
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ(**found, medium / "upd1.bak");
  EXPECT_FALSE(drive.Find("upd2.bak")->has_value());
  EXPECT_FALSE(drive.Find("upd3.bak")->has_value());
}

TEST(DriveLetterMediaTest, ALetterWithoutADriveIsABadFileName) {
  DWORD present = ::GetLogicalDrives();
  char letter = 0;
  for (char c = 'Z'; c >= 'D'; --c) {
    if (!(present & (1u << (c - 'A')))) {
      letter = c;
      break;
    }
  }
  ASSERT_NE(letter, 0) << "every drive letter is taken";
  DriveLetterMedia drive(SystemFileSystem(), std::string(1, letter) + ":\\");
  auto found = drive.Find("upd1.bak");
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().kind, ErrorKind::kBadFileName);
  EXPECT_FALSE(found.error().description.empty());
}

TEST(WinIniSettingsStoreTest, ReadsSectionsAndKeysIgnoringCase) {
  TempDir dir;
  WriteFileBytes(dir / "Nómina.ini",
                 "; comment\r\n[Otros]\r\nDirectorio=C:\\Otro\r\n[generales]\r\n"
                 "DIRECTORIO=  C:\\Nómina\\ \r\nPrograma=nomina.exe");
  IniSettingsStore store(dir.path());
  EXPECT_EQ(*store.ReadSetting("Nómina", "Generales", "Directorio"), "  C:\\Nómina\\ ");
  EXPECT_EQ(*store.ReadSetting("Nómina", "Generales", "programa"), "nomina.exe");
  EXPECT_EQ(*store.ReadSetting("Nómina", "Generales", "Falta"), "");
  EXPECT_EQ(*store.ReadSetting("Otra", "Generales", "Directorio"), "");
  EXPECT_EQ(*store.ReadSetting("..\\Nómina", "Generales", "Directorio"), "");
  EXPECT_EQ(*store.ReadSetting("NUL", "Generales", "Directorio"), "");
}

TEST(WinMountedMediaTest, FindsTheFileOnTheFirstMediumInOrder) {
  TempDir roots;
  const std::string run = roots / "run";
  for (const std::string& d : {run, JoinPath(run, "USB-B"), JoinPath(run, "USB-A")}) {
    ASSERT_TRUE(::CreateDirectoryW(Utf8ToWide(d).value().c_str(), nullptr)) << d;
  }
  WriteFileBytes(JoinPath(JoinPath(run, "USB-B"), "upd1.bak"), "b");
  WriteFileBytes(JoinPath(JoinPath(run, "USB-A"), "upd1.bak"), "a");
  MountedMedia media(SystemFileSystem(), {roots / "absent", run});
  auto found = media.Find("upd1.bak");
  ASSERT_TRUE(found.ok()) << found.error().description;
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ(**found, JoinPath(JoinPath(run, "USB-A"), "upd1.bak"));
  EXPECT_FALSE(media.Find("upd2.bak")->has_value());

  MountedMedia no_drive(SystemFileSystem(), {roots / "absent"});
  auto none = no_drive.Find("upd1.bak");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().kind, ErrorKind::kBadFileName);
}

}  // namespace
}  // namespace actualiza
