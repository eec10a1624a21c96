#include "package/signed_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "file_util.h"
#include "fixture.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace actualiza {
namespace {

struct SignatureCase {
  std::string name;
  bool wide = false;
  bool windows_program = true;
  // Applied to the installer after it was written; may sign it, damage it, or leave it.
  std::function<void(const std::string& path, uint64_t unsigned_length)> change;
  // Whether the package is found to end before a signature.
  bool found = false;
};

void PrintTo(const SignatureCase& c, std::ostream* os) { *os << c.name; }

void Sign(const std::string& path, uint64_t) { ASSERT_TRUE(AppendTestSignature(path).ok()); }

void Append(const std::string& path, const std::string& bytes) {
  WriteFileBytes(path, ReadFileBytes(path) + bytes);
}

class SignedImageTest : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(SignedImageTest, PackageEndsBeforeAWellFormedSignatureAtTheEndOnly) {
  const SignatureCase& c = GetParam();
  TempDir dir;
  FixtureOptions options;
  options.program_image = c.windows_program ? MinimalWindowsImage(1001, c.wide)
                                            : std::string(
                                                  "\x7f"
                                                  "ELF image",
                                                  10);
  Result<Fixture> made = MakeFixture(dir.path(), {{"a.txt", "hola"}}, options);
  ASSERT_TRUE(made.ok()) << made.error().description;
  const std::string path = made->program_path;
  const uint64_t unsigned_length = ReadFileBytes(path).size();
  // The trailer must not end on an 8-byte boundary, so that signing pads.
  ASSERT_NE(unsigned_length % 8, 0u);
  if (c.change) c.change(path, unsigned_length);
  const uint64_t file_length = ReadFileBytes(path).size();

  Result<std::unique_ptr<File>> file = SystemFileSystem().OpenRead(path);
  ASSERT_TRUE(file.ok());
  Result<std::optional<AppendedSignature>> signature = FindAppendedSignature(**file, file_length);
  ASSERT_TRUE(signature.ok()) << signature.error().description;
  Result<uint64_t> length = PackageVolumeLength(**file);
  ASSERT_TRUE(length.ok());
  if (c.found) {
    ASSERT_TRUE(signature->has_value());
    EXPECT_EQ((*signature)->offset, (unsigned_length + 7) / 8 * 8);
    EXPECT_EQ((*signature)->offset + (*signature)->size, file_length);
    EXPECT_EQ((*signature)->content_end, unsigned_length);
    EXPECT_EQ(*length, unsigned_length);
  } else {
    EXPECT_FALSE(signature->has_value());
    EXPECT_EQ(*length, file_length);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignedImageTest,
    ::testing::Values(
        SignatureCase{"signed", false, true, Sign, true},
        SignatureCase{"signed_64_bit", true, true, Sign, true},
        SignatureCase{"unsigned", false, true, nullptr, false},
        SignatureCase{"not_a_windows_program", false, false, nullptr, false},
        SignatureCase{"bytes_after_the_table", false, true,
                      [](const std::string& path, uint64_t length) {
                        Sign(path, length);
                        Append(path, std::string(8, '\0'));
                      },
                      false},
        SignatureCase{"entry_beyond_the_file", false, true,
                      [](const std::string& path, uint64_t length) {
                        ASSERT_TRUE(
                            SetCertificateEntry(path, static_cast<uint32_t>(length + 9), 64).ok());
                      },
                      false},
        SignatureCase{"entry_over_the_trailer_unaligned", false, true,
                      [](const std::string& path, uint64_t length) {
                        ASSERT_TRUE(
                            SetCertificateEntry(path, static_cast<uint32_t>(length - 20), 20).ok());
                      },
                      false},
        SignatureCase{"entry_over_the_trailer_aligned", false, true,
                      [](const std::string& path, uint64_t length) {
                        const uint64_t at = (length - 30) / 8 * 8;
                        ASSERT_TRUE(SetCertificateEntry(path, static_cast<uint32_t>(at),
                                                        static_cast<uint32_t>(length - at))
                                        .ok());
                      },
                      false},
        SignatureCase{"table_of_a_wrong_revision", false, true,
                      [](const std::string& path, uint64_t length) {
                        Result<uint64_t> at = AppendTestSignature(path);
                        ASSERT_TRUE(at.ok());
                        std::string bytes = ReadFileBytes(path);
                        bytes[*at + 5] = '\x07';
                        WriteFileBytes(path, bytes);
                        (void)length;
                      },
                      false},
        SignatureCase{"table_longer_than_its_entry", false, true,
                      [](const std::string& path, uint64_t length) {
                        Result<uint64_t> at = AppendTestSignature(path);
                        ASSERT_TRUE(at.ok());
                        std::string bytes = ReadFileBytes(path);
                        bytes[*at + 2] = '\x01';  // the entry's length grows by 65,536
                        WriteFileBytes(path, bytes);
                        (void)length;
                      },
                      false},
        SignatureCase{"empty_entry", false, true,
                      [](const std::string& path, uint64_t length) {
                        Sign(path, length);
                        ASSERT_TRUE(SetCertificateEntry(path, 0, 0).ok());
                      },
                      false}),
    [](const ::testing::TestParamInfo<SignatureCase>& param) { return param.param.name; });

}  // namespace
}  // namespace actualiza
