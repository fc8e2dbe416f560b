// Date normalisation: the five patterns, the zone shift and the platform's formatting. The
// expected texts come from formatting the expected calendar time through the platform, so
// the same rows hold for the POSIX formats and for Windows' (or Wine's) ja-JP ones. The suite
// also runs under TZ=Asia/Tokyo and TZ=America/New_York; rows set LocalUtcOffset themselves.
#include "import/date_normalize.h"

#include <string.h>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace
{

struct Moment {
    int year, month, day, hour, minute, second; // year 0: the value is stored verbatim
};

// Clears the whole struct first, so dayOfWeek and milliseconds are 0.
// UnderstandsSkipAndNumericMonth compares such a calendar with memcmp, where an unset byte would
// fail a correct match.
OsCalendar CalendarOf(const Moment &m)
{
    OsCalendar c;
    memset(&c, 0, sizeof c);
    c.year = (unsigned short)m.year;
    c.month = (unsigned short)m.month;
    c.day = (unsigned short)m.day;
    c.hour = (unsigned short)m.hour;
    c.minute = (unsigned short)m.minute;
    c.second = (unsigned short)m.second;
    return c;
}

// The user's short date, a space and the user's time, as the platform formats them.
std::string Formatted(const OsCalendar &c)
{
    char text[512];
    // A moment the platform refuses gives a fixed text instead of the unset buffer, so a row with
    // an impossible expected date fails readably.
    if (!OsFormatDateTime(&c, text, (int)sizeof text))
        return "(not formattable)";
    return text;
}

struct DateRow {
    const char *value;
    // Minutes east of UTC, copied into LocalUtcOffset before the call: 540 is +0900, -300 is
    // -0500.
    int localOffset;
    Moment expected;
    const char *why;
};

// Checks the return value together with the text. A verbatim row wants -1 and the input's own
// bytes; other rows want 0 and the expected local time in the platform's format.
void CheckRows(const DateRow *rows, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const DateRow &row = rows[i];
        SCOPED_TRACE(row.why);
        // LocalUtcOffset is shared state left behind by the previous row or test, and -1 in it
        // would make NormalizeDate ask the platform. Setting it here keeps a row independent of
        // their order and of the machine's zone.
        LocalUtcOffset = row.localOffset;
        char out[NormalizedDateSize];
        int result = NormalizeDate(row.value, out);
        if (row.expected.year == 0) {
            EXPECT_EQ(-1, result);
            EXPECT_BYTES(row.value, out);
        } else {
            EXPECT_EQ(0, result);
            EXPECT_BYTES(Formatted(CalendarOf(row.expected)), out);
        }
    }
}

const Moment Verbatim = {0, 0, 0, 0, 0, 0};

TEST(NormalizeDate, ReadsEachPatternAndItsFields)
{
    // Where the zone is +0900 the shift is 0, so the fields must come out as written. The short
    // years fix the rule from both sides: 04 and 70 gain 2000, while 71, 99 and 104 gain 1900,
    // which makes 104 the year 2004. A value may fail while it is matched, as day 00 does, or
    // later when it is formatted, as 31 April does.
    static const DateRow rows[] = {
        {"Tue, 06 Apr 2004 10:20:30 +0900", 540, {2004, 4, 6, 10, 20, 30}, "local zone: no shift"},
        {"6 Apr 2004 10:20:30 +0900", 540, {2004, 4, 6, 10, 20, 30}, "no weekday: pattern 4"},
        {"Tue Apr  6 10:20:30 2004", 540, {2004, 4, 6, 10, 20, 30}, "pattern 5, two spaces"},
        {"Tue, 6 Apr 2004 10:20 +0900", 540, {2004, 4, 6, 10, 20, 0}, "pattern 3, no seconds"},
        {"Tue, 06-Apr-04 10:20:30 +0900", 540, {2004, 4, 6, 10, 20, 30}, "pattern 2, year 04"},
        {"Tue, 06 apr 2004 10:20:30 +0900", 540, {2004, 4, 6, 10, 20, 30}, "month in lower case"},
        {"Tue, 06 APR 2004 10:20:30 +0900", 540, {2004, 4, 6, 10, 20, 30}, "month in upper case"},
        {"Tue, 06 Apr 99 10:20:30 +0900", 540, {1999, 4, 6, 10, 20, 30}, "year 99 is 1999"},
        {"Tue, 06 Apr 70 10:20:30 +0900", 540, {2070, 4, 6, 10, 20, 30}, "year 70 is 2070"},
        {"Tue, 06 Apr 71 10:20:30 +0900", 540, {1971, 4, 6, 10, 20, 30}, "year 71 is 1971"},
        {"Tue, 06 Apr 104 10:20:30 +0900", 540, {2004, 4, 6, 10, 20, 30}, "year 104 is 2004"},
        {"Sun, 29 Feb 2004 10:20:30 +0900", 540, {2004, 2, 29, 10, 20, 30}, "a leap day"},
        {"Tue, 06 Apr 2004 10:20:30 +0900 (JST)",
         540,
         {2004, 4, 6, 10, 20, 30},
         "text after the zone is ignored"},
        {"Tue, 06 April 2004 10:20:30 +0900", 540, Verbatim, "April is no month name"},
        {"Tue, 06 Ap 2004 10:20:30 +0900", 540, Verbatim, "Ap is no month name"},
        {"Tue, 00 Apr 2004 10:20:30 +0900", 540, Verbatim, "day 00 fails every pattern"},
        {"Tue,\t06 Apr 2004 10:20:30 +0900", 540, Verbatim, "a tab is not a space"},
        {"Fri, 31 Apr 2004 10:20:30 +0900", 540, Verbatim, "31 April: not formattable"},
        {"Tue, 45 Apr 2004 10:20:30 GMT", 540, Verbatim, "day 45: not shifted nor formattable"},
        {"Tue, 06 Apr 2004 25:20:30 +0900", 540, Verbatim, "hour 25"},
        {"Tue, 06 Apr 2004 10:75:30 +0900", 540, Verbatim, "minute 75"},
        {"yesterday", 540, Verbatim, "no pattern fits"},
        {"", 540, Verbatim, "empty value"},
    };
    CheckRows(rows, sizeof rows / sizeof rows[0]);
}

TEST(NormalizeDate, MovesTheMomentToTheLocalZone)
{
    // The shift is LocalUtcOffset minus the zone's offset, in minutes. For -0500 that is 540 + 300
    // = 840, so 20:00 on 5 April becomes 10:00 on 6 April. A shift of a day or more is not
    // applied: against a local 840, -0959 gives 1439 and moves to 23:59, while -1000 gives 1440
    // and leaves 00:00. An unread zone is no failure; the time is kept and formatted.
    static const DateRow rows[] = {
        {"Mon, 05 Apr 2004 20:00:00 -0500", 540, {2004, 4, 6, 10, 0, 0}, "14 hours forward"},
        {"Tue, 06 Apr 2004 01:20:30 GMT", 540, {2004, 4, 6, 10, 20, 30}, "GMT"},
        {"Tue, 06 Apr 2004 01:20:30 gmt", 540, {2004, 4, 6, 10, 20, 30}, "gmt"},
        {"Tue, 06 Apr 2004 01:20:30 UT", 540, {2004, 4, 6, 10, 20, 30}, "UT"},
        {"Tue, 06 Apr 2004 01:20:30 ut", 540, {2004, 4, 6, 10, 20, 30}, "ut"},
        {"Tue, 06 Apr 2004 01:20:30 UTC", 540, {2004, 4, 6, 10, 20, 30}, "UTC"},
        {"Tue, 06 Apr 2004 10:13:00 EST", 540, {2004, 4, 7, 0, 13, 0}, "EST: into the next day"},
        {"Tue, 06 Apr 2004 01:20:30 JST", 540, {2004, 4, 6, 1, 20, 30}, "JST is local here"},
        {"Tue, 06 Apr 2004 01:20:30 JST", -300, {2004, 4, 5, 11, 20, 30}, "JST seen from the west"},
        {"Tue, 06 Apr 2004 01:20:30 Z", 540, {2004, 4, 6, 1, 20, 30}, "Z: no shift"},
        {"Tue, 06 Apr 2004 01:20:30 A", 540, {2004, 4, 6, 1, 20, 30}, "military letter: no shift"},
        {"Tue, 06 Apr 2004 01:20:30 CEST", 540, {2004, 4, 6, 1, 20, 30}, "unknown name: no shift"},
        {"Tue, 06 Apr 2004 01:20:30", 540, {2004, 4, 6, 1, 20, 30}, "no zone: no shift"},
        {"Tue, 06 Apr 2004 10:20:30 +09:00", 540, {2004, 4, 6, 10, 20, 30}, "+09:00 is 540"},
        {"Tue, 06 Apr 2004 10:20:30 -05:30", 540, {2004, 4, 7, 0, 50, 30}, "-05:30 is -330"},
        {"Tue, 06 Apr 2004 01:20:30 +0900", -300, {2004, 4, 5, 11, 20, 30}, "west: backwards"},
        {"Thu, 01 Jan 2004 05:00:00 GMT", -300, {2004, 1, 1, 0, 0, 0}, "to midnight"},
        {"Thu, 01 Jan 2004 01:00:00 GMT", -300, {2003, 12, 31, 20, 0, 0}, "back over a year"},
        {"Sat, 28 Feb 2004 20:00:00 GMT", 540, {2004, 2, 29, 5, 0, 0}, "into a leap day"},
        {"Tue, 06 Apr 2004 00:00:00 -0959", 840, {2004, 4, 6, 23, 59, 0}, "1,439 still shifts"},
        {"Tue, 06 Apr 2004 00:00:00 -1000", 840, {2004, 4, 6, 0, 0, 0}, "1,440: no shift"},
        {"Tue, 06 Apr 2004 00:00:00 -1200", 840, {2004, 4, 6, 0, 0, 0}, "1,560: no shift"},
    };
    CheckRows(rows, sizeof rows / sizeof rows[0]);
}

TEST(NormalizeDate, BoundsLongValues)
{
    LocalUtcOffset = 540;
    char out[NormalizedDateSize];
    // The date with its zone and the blank is 32 characters, so 223 x's bring it to 255. Text
    // after the zone is not read, which leaves the length as the thing under test.
    std::string value = "Tue, 06 Apr 2004 10:20:30 +0900 ";
    value += std::string(255 - value.size(), 'x');
    ASSERT_EQ(255u, value.size());
    EXPECT_EQ(0, NormalizeDate(value.c_str(), out));
    EXPECT_BYTES(Formatted(CalendarOf({2004, 4, 6, 10, 20, 30})), out);

    // At 256 characters the same date is refused, although it would match, and the value is stored
    // cut to its first 254 characters.
    value += "x";
    EXPECT_EQ(-1, NormalizeDate(value.c_str(), out));
    EXPECT_BYTES(value.substr(0, 254), out);
}

TEST(NormalizeDate, DeterminesLocalOffsetAtFirstMatch)
{
    LocalUtcOffset = -1;
    char out[NormalizedDateSize];
    EXPECT_EQ(-1, NormalizeDate("not a date", out));
    // A value that fits no pattern leaves the -1 in place, so the zone is looked up when a match
    // first needs it.
    EXPECT_EQ(-1, LocalUtcOffset);

    EXPECT_EQ(0, NormalizeDate("Tue, 06 Apr 2004 12:00:00 GMT", out));
    int offset = OsLocalUtcOffset();
    EXPECT_EQ(offset, LocalUtcOffset);
    // The machine's zone is not known here, so the expected time is worked out from noon GMT and
    // the reported offset.
    OsCalendar noon = CalendarOf({2004, 4, 6, 12, 0, 0});
    unsigned long long time;
    ASSERT_TRUE(OsCalendarToTime(&noon, &time));
    OsCalendar expected;
    // Times count units of 100 nanoseconds, so a minute is 600000000 of them. A negative offset
    // wraps in the unsigned sum and still subtracts the right amount.
    ASSERT_TRUE(OsTimeToCalendar(time + (long long)offset * 600000000LL, &expected));
    EXPECT_BYTES(Formatted(expected), out);
}

TEST(MatchDatePattern, LeavesPartialRecordOnMismatch)
{
    LocalUtcOffset = 540;
    // Not set here, so the minute of 0 checked below has to come from MatchDatePattern itself. The
    // text breaks at the - where the pattern wants a colon: hour 10 is already stored, the minute
    // is not yet reached.
    OsCalendar record;
    EXPECT_EQ(-1, MatchDatePattern("w, d m y h:n:s t", "Tue, 06 Apr 2004 10-20", &record));
    EXPECT_EQ(2004, record.year);
    EXPECT_EQ(4, record.month);
    EXPECT_EQ(6, record.day);
    EXPECT_EQ(10, record.hour);
    EXPECT_EQ(0, record.minute);
}

TEST(MatchDatePattern, UnderstandsSkipAndNumericMonth)
{
    struct Row {
        const char *pattern;
        const char *text;
        Moment expected; // year 0: no match
        const char *why;
    };
    // A * takes text up to the character that follows it in the pattern: in the third row it
    // passes over Tuesday and stops at the comma. In the last row nothing follows it, so the rest
    // is accepted unread.
    static const Row rows[] = {
        {"d/M/y h:n:s t", "06/04/2004 10:20:30 +0900", {2004, 4, 6, 10, 20, 30}, "numeric month"},
        {"d/M/y h:n:s t", "06/00/2004 10:20:30 +0900", {0, 0, 0, 0, 0, 0}, "month 0 fails"},
        {"*, d m y h:n:s t",
         "Tuesday, 6 Apr 2004 10:20:30 +0900",
         {2004, 4, 6, 10, 20, 30},
         "* skips to the next pattern character"},
        {"*, d m y", "Tuesday 6 Apr 2004", {0, 0, 0, 0, 0, 0}, "* runs to the end, then fails"},
        {"d m y h:n:s*",
         "6 Apr 2004 10:20:30 whatever",
         {2004, 4, 6, 10, 20, 30},
         "a final * skips the rest"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        LocalUtcOffset = 540;
        OsCalendar record;
        int result = MatchDatePattern(row.pattern, row.text, &record);
        if (row.expected.year == 0) {
            EXPECT_EQ(-1, result);
            continue;
        }
        ASSERT_EQ(0, result);
        OsCalendar expected = CalendarOf(row.expected);
        // Compares the whole struct, so dayOfWeek and milliseconds have to be 0 too. That works
        // because +0900 equals the local offset: a shift that is applied would fill in the
        // weekday.
        EXPECT_EQ(0, memcmp(&expected, &record, sizeof record));
    }
}

TEST(ShiftToLocalZone, ReadsZoneTokens)
{
    struct Row {
        const char *zone;
        int minutes; // how far the record moves with LocalUtcOffset 540
        const char *why;
    };
    // The expected minutes are 540 minus the zone's offset: -0530 is -330 and gives 870, +1400 is
    // 840 and gives -300. Digits are read as hours times 100 plus minutes, which makes +09 nine
    // minutes and its shift 531. A token that is not understood moves nothing.
    static const Row rows[] = {
        {"+0900", 0, "the local zone"},
        {"+0000", 540, "UTC as an offset"},
        {"-0530", 870, "-0530 is -330 minutes"},
        {"+09:00", 0, "+09:00 is hours and minutes"},
        {"-05:30", 870, "-05:30 is -330 minutes"},
        {"+09", 531, "+09 alone is 9 minutes"},
        {"-", 540, "a sign alone is offset 0"},
        {"+1400", -300, "east of local: backwards"},
        {"GMT", 540, "GMT"},
        {"Ut", 540, "UT in any case"},
        {"utc", 540, "UTC in any case"},
        {"EST", 840, "EST is -0500"},
        {"edt", 780, "EDT is -0400"},
        {"CST", 900, "CST is -0600"},
        {"CDT", 840, "CDT is -0500"},
        {"Mst", 960, "MST is -0700"},
        {"MDT", 900, "MDT is -0600"},
        {"PST", 1020, "PST is -0800"},
        {"pdt", 960, "PDT is -0700"},
        {"JST", 0, "JST is +0900"},
        {"ESTX", 0, "a name matches whole"},
        {"ES", 0, "a name's beginning is no name"},
        {"Z", 0, "military letters are not read"},
        {"", 0, "empty token"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        LocalUtcOffset = 540;
        OsCalendar record = CalendarOf({2004, 4, 6, 12, 0, 0});
        OsCalendar start = record;
        ShiftToLocalZone(&record, row.zone);
        unsigned long long before, after;
        ASSERT_TRUE(OsCalendarToTime(&start, &before));
        ASSERT_TRUE(OsCalendarToTime(&record, &after));
        // The unsigned difference wraps when the record moved back; the cast makes it negative
        // again, -180000000000 for -300 minutes.
        EXPECT_EQ((long long)row.minutes * 600000000LL, (long long)(after - before));
    }
}

TEST(ShiftToLocalZone, FillsWeekdayWhenShifting)
{
    LocalUtcOffset = 540;
    OsCalendar record = CalendarOf({2004, 4, 5, 20, 0, 0});
    record.milliseconds = 0;
    ShiftToLocalZone(&record, "-0500");
    // CalendarOf left dayOfWeek 0, so the 2 is written by the shift, for the day arrived at:
    // Monday 20:00 plus 840 minutes is Tuesday 10:00.
    EXPECT_EQ(2, record.dayOfWeek); // Tuesday
    EXPECT_EQ(6, record.day);
    EXPECT_EQ(10, record.hour);
}

} // namespace
