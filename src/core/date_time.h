#ifndef ACTUALIZA_CORE_DATE_TIME_H_
#define ACTUALIZA_CORE_DATE_TIME_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace actualiza {

// An OLE Automation date: days since 30 December 1899 with the time of day as the fraction, local
// time. Values made by MakeDateTime are minute-exact and compare equal exactly when they name the
// same minute.
using DateTime = double;

// The value of the decimal number that `text` begins with. Blanks (space, tab, line feed) are
// ignored wherever they stand; an optional sign, digits, a decimal point and a fraction are taken;
// reading stops at the first character that cannot continue the number. 0 when the text does not
// begin with a number.
double LeadingNumber(std::string_view text);

// Rounds to the nearest whole number, a half to the even neighbour, failing with an overflow when
// the result does not fit the target type.
Result<int16_t> RoundToInt16(double value);
Result<int32_t> RoundToInt32(double value);

// The date-time of (year, month, day) at (hour, minute), seconds 0, with calendar carry-over:
// years 0 to 29 stand for 2000 to 2029 and 30 to 99 for 1930 to 1999; months outside 1 to 12
// carry into years, days outside the month into months, hours and minutes into days and hours
// (negative values borrow). A result before 1 January 100 or after 31 December 9999 fails.
Result<DateTime> MakeDateTime(int16_t year, int16_t month, int16_t day, int16_t hour,
                              int16_t minute);

// The calendar fields of a date-time, to the nearest minute.
struct CivilTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};
CivilTime ToCivil(DateTime value);

// "DD/MM/YYYY HH:MM" with leading zeros.
std::string FormatDayMonthYearMinute(DateTime value);

// The program's default text form of a date-time: "DD/MM/YYYY HH:MM:SS", or the date alone when
// the time of day is exactly midnight.
std::string FormatGeneralDate(DateTime value);

}  // namespace actualiza

#endif  // ACTUALIZA_CORE_DATE_TIME_H_
