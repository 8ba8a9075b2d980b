// Message dates: the text forms of the stored header date and the packed DOS
// stamps of Squish headers and file times.
//
// All times are seconds since 1970 of local time (the C library's mktime and
// localtime in the zone the package took up). Month and weekday names are the
// English abbreviations whatever locale the host process runs in. Nothing here
// logs.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace vorla {

// "DD Mon YY  HH:MM:SS" (FTS-0001, 19 characters) of the local time t, for example
// "05 Apr 98  13:07:42". When t cannot be converted the current time is used.
std::string format_msg_date(std::time_t t);
// The same of a local reading whose fields are in range (as local_time gives them).
std::string format_msg_date(const std::tm& local);

// Reads "day month year hour:minute:second" as scanf's "%d %s %d %d:%d:%d" would:
// blanks between the fields are optional and may be many, the colons must follow
// the numbers directly. Returns 0 (invalid) unless all six fields are read or when
// the fields make no time that mktime can represent.
// The month is the name Jan to Dec in any case; any other word reads as January,
// as it always has. A year below 70 is 2000 plus the year, one from 70 to 99 is
// 1900 plus the year; a larger one is taken as the full year. Out-of-range fields
// are normalised by mktime (32 Jan is 1 Feb). *shown, when given and the text is
// read, gets the local reading of the moment (as platform::from_local_time).
std::time_t parse_msg_date(std::string_view text, std::tm* shown = nullptr);

// SEAdog form "weekday day month year hour:minute" ("%s %d %s %d %d:%d"), seconds
// 0; the weekday must be Sun to Sat in any case. Otherwise as parse_msg_date; 0
// when the text is not of this form.
std::time_t parse_seadog_date(std::string_view text, std::tm* shown = nullptr);

// Packed stamps: a 32-bit value with the date in its low 16 bits and the time in
// its high 16 bits. Date: day bits 0-4, month 1-12 bits 5-8, year - 1980 bits
// 9-15. Time: seconds / 2 bits 0-4, minutes bits 5-10, hours bits 11-15.
inline std::uint16_t packed_date_word(std::uint32_t stamp) {
  return static_cast<std::uint16_t>(stamp & 0xFFFF);
}
inline std::uint16_t packed_time_word(std::uint32_t stamp) {
  return static_cast<std::uint16_t>(stamp >> 16);
}
inline std::uint32_t make_packed_stamp(std::uint16_t date, std::uint16_t time) {
  return static_cast<std::uint32_t>(date) | (static_cast<std::uint32_t>(time) << 16);
}

// The stamp of the local time t (odd seconds are rounded down). A time outside the
// years the stamp can hold (1980 to 2107), or one that cannot be converted, gives
// 0, the stamp of "no date".
std::uint32_t time_to_packed(std::time_t t);

// The local time of a date word and a time word. 0 when the date is no date: day
// 0, or month 0 or above 12 (so the all-zero stamp of "no date" gives 0). Hours,
// minutes and seconds past their range are normalised by mktime.
std::time_t packed_words_to_time(std::uint16_t date, std::uint16_t time);
std::time_t packed_to_time(std::uint32_t stamp);

}  // namespace vorla
