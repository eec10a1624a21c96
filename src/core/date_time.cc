#include "core/date_time.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>
#include <limits>

namespace actualiza {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Days from 1 January 1970 of a proleptic Gregorian date (month 1 to 12, any day count).
constexpr int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// Day 0 of OLE dates, 30 December 1899, in days from 1970.
// Computed at compile time, so that the range is known also while other globals are set up.
constexpr int64_t kOleEpoch = DaysFromCivil(1899, 12, 30);
constexpr int64_t kFirstDay = DaysFromCivil(100, 1, 1) - kOleEpoch;
constexpr int64_t kLastDay = DaysFromCivil(9999, 12, 31) - kOleEpoch;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Splits an OLE date into whole days and minutes of the day, to the nearest minute. A negative
// value counts its days backwards but its time of day forwards (-1.25 is 29 December 1899 06:00).
void Split(DateTime value, int64_t& days, int64_t& minutes) {
  double whole = std::trunc(value);
  double fraction = std::fabs(value - whole);
  days = static_cast<int64_t>(whole);
  minutes = std::llround(fraction * 1440.0);
  if (minutes >= 1440) {
    minutes -= 1440;
    days += value < 0 ? -1 : 1;
  }
}

}  // namespace

double LeadingNumber(std::string_view text) {
  std::string digits;
  bool negative = false;
  size_t i = 0;
  auto skip_blanks = [&] {
    while (i < text.size() && IsBlank(text[i])) ++i;
  };
  skip_blanks();
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool seen_point = false;
  bool seen_digit = false;
  bool nonzero_whole = false;
  for (;; ++i) {
    skip_blanks();
    if (i >= text.size()) break;
    char c = text[i];
    if (c >= '0' && c <= '9') {
      digits.push_back(c);
      seen_digit = true;
      if (!seen_point && c != '0') nonzero_whole = true;
    } else if (c == '.' && !seen_point) {
      digits.push_back(c);
      seen_point = true;
    } else {
      break;
    }
  }
  if (!seen_digit) return 0.0;
  // The point is always ".", whatever locale the program runs under: the conversion must not
  // depend on the user's decimal separator.
  double value = 0.0;
  const std::from_chars_result parsed =
      std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (parsed.ec == std::errc::result_out_of_range) {
    // Too many digits for a double: beyond its largest value, or a fraction below its smallest.
    value = nonzero_whole ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

Result<int16_t> RoundToInt16(double value) {
  double r = std::nearbyint(value);  // the default rounding mode rounds a half to even
  if (!(r >= std::numeric_limits<int16_t>::min() && r <= std::numeric_limits<int16_t>::max())) {
    return MakeError(OwnError::kOverflow);
  }
  return static_cast<int16_t>(r);
}

Result<int32_t> RoundToInt32(double value) {
  double r = std::nearbyint(value);
  if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max())) {
    return MakeError(OwnError::kOverflow);
  }
  return static_cast<int32_t>(r);
}

Result<DateTime> MakeDateTime(int16_t year, int16_t month, int16_t day, int16_t hour,
                              int16_t minute) {
  int64_t y = year;
  if (y >= 0 && y <= 29) {
    y += 2000;
  } else if (y >= 30 && y <= 99) {
    y += 1900;
  }
  // Months carry into years.
  int64_t m0 = static_cast<int64_t>(month) - 1;
  y += FloorDiv(m0, 12);
  int64_t m = m0 - FloorDiv(m0, 12) * 12 + 1;
  // Days carry into months: day d of a month is (d - 1) days after its first day.
  int64_t days = DaysFromCivil(y, m, 1) - kOleEpoch + (static_cast<int64_t>(day) - 1);
  // Hours and minutes carry into days.
  int64_t total_minutes = static_cast<int64_t>(hour) * 60 + minute;
  days += FloorDiv(total_minutes, 1440);
  total_minutes -= FloorDiv(total_minutes, 1440) * 1440;
  if (days < kFirstDay || days > kLastDay) return MakeError(OwnError::kDateOutOfRange);
  double fraction = static_cast<double>(total_minutes) / 1440.0;
  return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

CivilTime ToCivil(DateTime value) {
  // Seconds are kept for the general form; minute-exact values have none.
  double whole = std::trunc(value);
  double fraction = std::fabs(value - whole);
  int64_t seconds = std::llround(fraction * 86400.0);
  int64_t days = static_cast<int64_t>(whole);
  if (seconds >= 86400) {
    seconds -= 86400;
    days += value < 0 ? -1 : 1;
  }
  CivilTime t;
  CivilFromDays(days + kOleEpoch, t.year, t.month, t.day);
  t.hour = static_cast<int>(seconds / 3600);
  t.minute = static_cast<int>(seconds / 60 % 60);
  t.second = static_cast<int>(seconds % 60);
  return t;
}

std::string FormatDayMonthYearMinute(DateTime value) {
  int64_t days = 0;
  int64_t minutes = 0;
  Split(value, days, minutes);
  int year = 0, month = 0, day = 0;
  CivilFromDays(days + kOleEpoch, year, month, day);
  const int hour = static_cast<int>(minutes / 60);
  const int minute = static_cast<int>(minutes % 60);
  if (year < 0 || year > 9999) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d %02d:%02d", day, month, year, hour,
                  minute);
    return buffer;
  }
  // The ledger writes one such date a line: the fields are put as digits directly, since a
  // formatted print of each costs more than the rest of the line's writing.
  std::string text = "00/00/0000 00:00";
  auto put = [&text](size_t end, int field, int width) {
    for (int k = 0; k < width; ++k, field /= 10) text[end - k] = static_cast<char>('0' + field % 10);
  };
  put(1, day, 2);
  put(4, month, 2);
  put(9, year, 4);
  put(12, hour, 2);
  put(15, minute, 2);
  return text;
}

std::string FormatGeneralDate(DateTime value) {
  CivilTime t = ToCivil(value);
  char buffer[40];
  if (t.hour == 0 && t.minute == 0 && t.second == 0) {
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d", t.day, t.month, t.year);
  } else {
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d %02d:%02d:%02d", t.day, t.month, t.year,
                  t.hour, t.minute, t.second);
  }
  return buffer;
}

}  // namespace actualiza
