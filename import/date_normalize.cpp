// Date normalisation: five fixed patterns in a small pattern language, a shift from the
// header's zone to the local one in 64-bit time, and the platform's short date and time.
#include "import/date_normalize.h"

#include <string.h>

#include "common/str.h"
#include "platform/platform.h"

int LocalUtcOffset = -1;

static const char *const DatePatterns[] = {
    "w, d m y h:n:s t", "w, d-m-y h:n:s t", "w, d m y h:n t", "w d m y h:n:s t", "w m d h:n:s y t",
};
enum { DatePatternCount = sizeof DatePatterns / sizeof DatePatterns[0] };

static const char *const MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

enum { TokenSize = 256, FormatSize = 256 };

// Zone names and their offsets in minutes east: the obsolete zones of the Internet message
// format, UTC, and JST, which Japanese mailers write. The single military letters are not read:
// the standard that first defined them gave their signs backwards, so a letter says nothing
// certain.
struct ZoneName {
    const char *name;
    int offset;
};

static const ZoneName ZoneNames[] = {
    {"UT", 0},        {"GMT", 0},       {"UTC", 0},       {"EST", -5 * 60},
    {"EDT", -4 * 60}, {"CST", -6 * 60}, {"CDT", -5 * 60}, {"MST", -7 * 60},
    {"MDT", -6 * 60}, {"PST", -8 * 60}, {"PDT", -7 * 60}, {"JST", 9 * 60},
};
enum { ZoneNameCount = sizeof ZoneNames / sizeof ZoneNames[0] };

// Reads a zone name, ignoring case. Returns 1 with its offset in *offsetOut, or 0 when the
// token is no zone name this reads.
static int ReadZoneName(const char *zone, int *offsetOut)
{
    for (int i = 0; i < ZoneNameCount; i++) {
        if (StrEqualNoCase(zone, ZoneNames[i].name) == 0) {
            *offsetOut = ZoneNames[i].offset;
            return 1;
        }
    }
    return 0;
}

static int IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

static int IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

enum RunKind { DigitRun, LetterRun, ZoneRun };

static int BelongsToRun(char c, int kind)
{
    if (kind == DigitRun)
        return IsDigit(c);
    if (kind == LetterRun)
        return IsLetter(c);
    return IsDigit(c) || IsLetter(c) || c == '+' || c == '-';
}

// Copies the run of `kind` at `text` into `token` and returns the position after it. The text
// is shorter than TokenSize, so the run fits.
static const char *CopyRun(const char *text, int kind, char *token)
{
    long n = 0;
    while (BelongsToRun(text[n], kind)) {
        token[n] = text[n];
        n++;
    }
    token[n] = 0;
    return text + n;
}

// Reads a digit run (possibly empty, then 0) and keeps its low 16 bits, as the calendar
// fields hold them.
static const char *ReadNumber(const char *text, unsigned short *valueOut)
{
    char token[TokenSize];
    const char *end = CopyRun(text, DigitRun, token);
    *valueOut = (unsigned short)ParseSignedDecimal(token);
    return end;
}

int MatchDatePattern(const char *pattern, const char *text, OsCalendar *record)
{
    char token[TokenSize];
    char zone[TokenSize];
    memset(record, 0, sizeof *record);
    zone[0] = 0;

    for (const char *p = pattern; *p; p++) {
        switch (*p) {
        case ' ':
            while (*text == ' ')
                text++;
            break;
        case '*':
            while (*text && *text != p[1])
                text++;
            break;
        case 'w':
            text = CopyRun(text, LetterRun, token);
            break;
        case 'd':
            text = ReadNumber(text, &record->day);
            if (record->day == 0)
                return -1;
            break;
        case 'M':
            text = ReadNumber(text, &record->month);
            if (record->month == 0)
                return -1;
            break;
        case 'm': {
            text = CopyRun(text, LetterRun, token);
            long len = (long)strlen(token);
            int month = 0;
            for (int i = 0; i < 12 && !month; i++) {
                if (StrPrefixNoCase(MonthNames[i], token, len + 1) == 0)
                    month = i + 1;
            }
            if (!month)
                return -1;
            record->month = (unsigned short)month;
            break;
        }
        case 'y':
            text = ReadNumber(text, &record->year);
            if (record->year <= 70)
                record->year = (unsigned short)(record->year + 2000);
            else if (record->year < 1900)
                record->year = (unsigned short)(record->year + 1900);
            break;
        case 'h':
        case 'H':
            text = ReadNumber(text, &record->hour);
            break;
        case 'n':
            text = ReadNumber(text, &record->minute);
            break;
        case 's':
            text = ReadNumber(text, &record->second);
            break;
        case 't': {
            text = CopyRun(text, ZoneRun, zone);
            // "+hh:mm" is an offset in hours and minutes, like "+hhmm"; the colon is kept so
            // the token tells the two forms apart.
            if ((zone[0] == '+' || zone[0] == '-') && IsDigit(zone[1]) && IsDigit(zone[2]) &&
                zone[3] == 0 && text[0] == ':' && IsDigit(text[1]) && IsDigit(text[2])) {
                memcpy(zone + 3, text, 3);
                zone[6] = 0;
                text += 3;
            }
            break;
        }
        default:
            if (*text != *p)
                return -1;
            text++;
            break;
        }
    }
    ShiftToLocalZone(record, zone);
    return 0;
}

void ShiftToLocalZone(OsCalendar *record, const char *zone)
{
    if (LocalUtcOffset == -1)
        LocalUtcOffset = OsLocalUtcOffset();

    int zoneOffset;
    if (zone[0] == '+' || zone[0] == '-') {
        int v = ParseSignedDecimal(zone + 1);
        if (zone[1] && zone[2] && zone[3] == ':')
            v = v * 60 + ParseSignedDecimal(zone + 4);
        else
            v -= 40 * (v / 100);
        zoneOffset = zone[0] == '-' ? -v : v;
    } else if (!ReadZoneName(zone, &zoneOffset)) {
        return;
    }

    int difference = LocalUtcOffset - zoneOffset;
    if (difference == 0)
        return;
    int magnitude = difference < 0 ? -difference : difference;

    // The interval is built as a calendar time from the start of 64-bit time, so a difference
    // of 24 hours or more is rejected by the conversion and nothing is shifted.
    OsCalendar start;
    unsigned long long interval;
    unsigned long long moment;
    if (!OsTimeToCalendar(0, &start))
        return;
    start.hour = (unsigned short)(start.hour + magnitude / 60);
    start.minute = (unsigned short)(start.minute + magnitude % 60);
    if (!OsCalendarToTime(&start, &interval) || !OsCalendarToTime(record, &moment))
        return;
    moment = difference > 0 ? moment + interval : moment - interval;
    OsTimeToCalendar(moment, record);
}

int NormalizeDate(const char *value, char *out)
{
    if (strlen(value) >= NormalizedDateSize) {
        StrCopyN(out, value, NormalizedDateSize - 1);
        return -1;
    }
    OsCalendar record;
    int matched = 0;
    for (int i = 0; i < DatePatternCount && !matched; i++)
        matched = MatchDatePattern(DatePatterns[i], value, &record) == 0;

    // The date may take up to 254 characters; the joined text is cut to what `out` holds.
    char joined[FormatSize + OsTimeTextSize];
    if (!matched || OsFormatDateTime(&record, joined, (int)sizeof joined) == 0) {
        StrCopyN(out, value, NormalizedDateSize);
        return -1;
    }
    StrCopyN(out, joined, NormalizedDateSize);
    return 0;
}
