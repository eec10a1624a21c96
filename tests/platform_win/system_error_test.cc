#include "platform/win/system_error.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/win/wide_text.h"

namespace actualiza {
namespace {

struct CodeCase {
  const char* name;
  unsigned long code;
  ErrorKind kind;
};

class SystemCodeTest : public testing::TestWithParam<CodeCase> {};

TEST_P(SystemCodeTest, ClassifiesAndDescribes) {
  Error error = ErrorFromSystemCode(GetParam().code);
  EXPECT_EQ(error.kind, GetParam().kind);
  EXPECT_EQ(error.code, static_cast<int>(GetParam().code));
  ASSERT_FALSE(error.description.empty());
  // The system's trailing line break is not part of the description.
  EXPECT_NE(error.description.back(), '\n');
  EXPECT_NE(error.description.back(), '\r');
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SystemCodeTest,
    testing::Values(CodeCase{"AccessDenied", ERROR_ACCESS_DENIED, ErrorKind::kAccess},
                    CodeCase{"SharingViolation", ERROR_SHARING_VIOLATION, ErrorKind::kAccess},
                    CodeCase{"LockViolation", ERROR_LOCK_VIOLATION, ErrorKind::kAccess},
                    CodeCase{"FileNotFound", ERROR_FILE_NOT_FOUND, ErrorKind::kAccess},
                    CodeCase{"PathNotFound", ERROR_PATH_NOT_FOUND, ErrorKind::kAccess},
                    CodeCase{"WriteProtect", ERROR_WRITE_PROTECT, ErrorKind::kAccess},
                    CodeCase{"InvalidName", ERROR_INVALID_NAME, ErrorKind::kAccess},
                    CodeCase{"DiskFull", ERROR_DISK_FULL, ErrorKind::kOther},
                    CodeCase{"NotReady", ERROR_NOT_READY, ErrorKind::kOther},
                    CodeCase{"FileExists", ERROR_FILE_EXISTS, ErrorKind::kOther},
                    CodeCase{"NoDescription", 0x2FFFFFFF, ErrorKind::kOther}),
    [](const testing::TestParamInfo<CodeCase>& p) { return std::string(p.param.name); });

// A write-protected medium is told apart from a missing right, and from the code that shares its
// number with EROFS.
TEST(SystemCodeTest, WriteProtectedMediumIsToldApart) {
  EXPECT_TRUE(IsReadOnlyMedium(ErrorFromSystemCode(ERROR_WRITE_PROTECT)));
  EXPECT_FALSE(IsReadOnlyMedium(ErrorFromSystemCode(ERROR_ACCESS_DENIED)));
  EXPECT_FALSE(IsReadOnlyMedium(ErrorFromSystemCode(ERROR_READ_FAULT)));
}

struct ErrnoCase {
  const char* name;
  int error_number;
  ErrorKind kind;
};

class ErrnoTest : public testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrnoTest, ClassifiesLikeTheSystemCodes) {
  Error error = ErrorFromErrno(GetParam().error_number);
  EXPECT_EQ(error.kind, GetParam().kind);
  EXPECT_EQ(error.code, GetParam().error_number);
  EXPECT_FALSE(error.description.empty());
}

INSTANTIATE_TEST_SUITE_P(Numbers, ErrnoTest,
                         testing::Values(ErrnoCase{"Eacces", EACCES, ErrorKind::kAccess},
                                         ErrnoCase{"Enoent", ENOENT, ErrorKind::kAccess},
                                         ErrnoCase{"Ebusy", EBUSY, ErrorKind::kAccess},
                                         ErrnoCase{"Eloop", ELOOP, ErrorKind::kAccess},
                                         ErrnoCase{"Eio", EIO, ErrorKind::kOther},
                                         ErrnoCase{"Enospc", ENOSPC, ErrorKind::kOther},
                                         ErrnoCase{"Emfile", EMFILE, ErrorKind::kOther}),
                         [](const testing::TestParamInfo<ErrnoCase>& p) {
                           return std::string(p.param.name);
                         });

TEST(WideTextTest, RoundTripsAccentsAndRefusesMalformedText) {
  const std::string text = "Versión.Dat ñ € 𝄞";
  std::optional<std::wstring> wide = Utf8ToWide(text);
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(*wide, L"Versi\u00f3n.Dat \u00f1 \u20ac \U0001D11E");
  EXPECT_EQ(WideToUtf8(*wide), text);
  EXPECT_FALSE(Utf8ToWide("Versi\xF3n").has_value());  // code page 1252, not UTF-8
  EXPECT_EQ(Utf8ToWide(""), std::wstring());
}

}  // namespace
}  // namespace actualiza
