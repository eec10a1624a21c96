#include "core/date_time.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

#include "package/package_format.h"

namespace actualiza {
namespace {

struct DateCase {
  const char* name;
  int16_t year, month, day, hour, minute;
  const char* expected;  // DD/MM/YYYY HH:MM
};

class MakeDateTimeTest : public testing::TestWithParam<DateCase> {};

TEST_P(MakeDateTimeTest, CarriesOverAsTheCalendarDoes) {
  const DateCase& c = GetParam();
  Result<DateTime> value = MakeDateTime(c.year, c.month, c.day, c.hour, c.minute);
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(FormatDayMonthYearMinute(*value), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MakeDateTimeTest,
    testing::Values(DateCase{"Plain", 2024, 10, 26, 11, 59, "26/10/2024 11:59"},
                    DateCase{"AllZero", 0, 0, 0, 0, 0, "30/11/1999 00:00"},
                    DateCase{"Month13", 2024, 13, 1, 0, 0, "01/01/2025 00:00"},
                    DateCase{"February30", 2024, 2, 30, 0, 0, "01/03/2024 00:00"},
                    DateCase{"Hour24", 2024, 1, 1, 24, 0, "02/01/2024 00:00"},
                    DateCase{"MonthMinus1", 2024, -1, 1, 0, 0, "01/11/2023 00:00"},
                    DateCase{"Day32OfJanuary", 2024, 1, 32, 0, 0, "01/02/2024 00:00"},
                    DateCase{"NegativeMinute", 2024, 1, 1, 0, -1, "31/12/2023 23:59"},
                    DateCase{"Year29", 29, 1, 1, 0, 0, "01/01/2029 00:00"},
                    DateCase{"Year30", 30, 1, 1, 0, 0, "01/01/1930 00:00"},
                    DateCase{"Year99", 99, 12, 31, 23, 59, "31/12/1999 23:59"},
                    DateCase{"Year100", 100, 1, 1, 0, 0, "01/01/0100 00:00"},
                    DateCase{"BeforeDayZero", 1899, 12, 29, 6, 0, "29/12/1899 06:00"},
                    DateCase{"LastMinute", 9999, 12, 31, 23, 59, "31/12/9999 23:59"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MakeDateTimeTest, GivesTheOleValues) {
  EXPECT_NEAR(*MakeDateTime(2024, 10, 26, 11, 59), 45591.4993055556, 5e-11);
  EXPECT_EQ(*MakeDateTime(2024, 1, 1, 0, 0), 45292.0);
  EXPECT_EQ(*MakeDateTime(1899, 12, 30, 0, 0), 0.0);
  EXPECT_EQ(*MakeDateTime(1899, 12, 29, 6, 0), -1.25);
  // The same five numbers always give the same value, and carried forms agree exactly.
  EXPECT_EQ(*MakeDateTime(2024, 1, 1, 24, 0), *MakeDateTime(2024, 1, 2, 0, 0));
  EXPECT_EQ(*MakeDateTime(24, 10, 26, 11, 59), *MakeDateTime(2024, 10, 26, 11, 59));
}

TEST(MakeDateTimeTest, FailsOutsideTheRangeOfDates) {
  EXPECT_FALSE(MakeDateTime(100, 1, 0, 0, 0).ok());
  EXPECT_FALSE(MakeDateTime(9999, 12, 31, 24, 0).ok());
  EXPECT_FALSE(MakeDateTime(10000, 1, 1, 0, 0).ok());
  EXPECT_FALSE(MakeDateTime(-5, 1, 1, 0, 0).ok());
  EXPECT_EQ(MakeDateTime(-5, 1, 1, 0, 0).error().kind, ErrorKind::kOther);
}

TEST(MakeDateTimeTest, ReadsBackEveryMinuteOfADay) {
  for (int m = 0; m < 1440; ++m) {
    DateTime v =
        *MakeDateTime(2024, 2, 29, static_cast<int16_t>(m / 60), static_cast<int16_t>(m % 60));
    CivilTime t = ToCivil(v);
    ASSERT_EQ(t.hour * 60 + t.minute, m);
    ASSERT_EQ(t.second, 0);
    ASSERT_EQ(t.day, 29);
  }
}

TEST(LeadingNumberTest, ReadsTheNumberATextBeginsWith) {
  EXPECT_EQ(LeadingNumber("26"), 26);
  EXPECT_EQ(LeadingNumber(" 7"), 7);
  EXPECT_EQ(LeadingNumber("3|1|a.dll,010120240000"), 3);
  EXPECT_EQ(LeadingNumber("Reportes"), 0);
  EXPECT_EQ(LeadingNumber(""), 0);
  EXPECT_EQ(LeadingNumber("1 2 3x"), 123);
  EXPECT_EQ(LeadingNumber("\t-4.5e"), -4.5);
  EXPECT_EQ(LeadingNumber("01"), 1);
  EXPECT_EQ(LeadingNumber("2.5.1"), 2.5);
  EXPECT_EQ(LeadingNumber("-"), 0);
}

// The front end sets the user's locale at start; numbers in the header and the ledger are read
// with a point whatever its decimal separator is.
TEST(LeadingNumberTest, ReadsAPointUnderALocaleWithADecimalComma) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "es_ES.UTF-8") == nullptr) {
    GTEST_SKIP() << "the locale es_ES.UTF-8 is not installed (scripts/test generates it)";
  }
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  const double point = LeadingNumber("1.5");
  const double comma = LeadingNumber("1,5");
  const double header_count = LeadingNumber("2.5|0|a.dll,010120240000");
  Result<DateTime> date = ParseHeaderDate("261020241159");
  std::setlocale(LC_ALL, before.c_str());
  EXPECT_EQ(point, 1.5);
  EXPECT_EQ(comma, 1);
  EXPECT_EQ(header_count, 2.5);
  ASSERT_TRUE(date.ok());
  EXPECT_NEAR(*date, 45591.4993055556, 1e-9);
}

TEST(LeadingNumberTest, ManyDigitsGiveAValueOutOfEveryRange) {
  EXPECT_EQ(LeadingNumber(std::string(400, '9')), HUGE_VAL);
  EXPECT_EQ(LeadingNumber("-" + std::string(400, '9')), -HUGE_VAL);
  EXPECT_EQ(LeadingNumber("0." + std::string(400, '0') + "1"), 0);
  EXPECT_FALSE(RoundToInt16(LeadingNumber(std::string(400, '9'))).ok());
  EXPECT_EQ(LeadingNumber("12345678901234567890"), 12345678901234567890.0);
}

TEST(LeadingNumberTest, RoundsHalfToEvenAndRefusesOverflow) {
  EXPECT_EQ(*RoundToInt16(2.5), 2);
  EXPECT_EQ(*RoundToInt16(3.5), 4);
  EXPECT_EQ(*RoundToInt16(-2.5), -2);
  EXPECT_EQ(*RoundToInt16(32767.4), 32767);
  EXPECT_FALSE(RoundToInt16(32767.5).ok());
  EXPECT_FALSE(RoundToInt16(-32769).ok());
  EXPECT_FALSE(RoundToInt32(3e9).ok());
}

TEST(StampTest, TheStampBytesOfThePackageReadAsTheirDate) {
  const unsigned char bytes[8] = {0x9C, 0x4C, 0x52, 0xED, 0x91, 0x49, 0xE6, 0x40};
  double stamp;
  std::memcpy(&stamp, bytes, 8);
  EXPECT_NEAR(stamp, 45644.5602199074, 1e-10);
  EXPECT_EQ(FormatGeneralDate(stamp), "18/12/2024 13:26:43");
  EXPECT_EQ(FormatGeneralDate(45292.0), "01/01/2024");
}

}  // namespace
}  // namespace actualiza
