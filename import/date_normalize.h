// Date normalisation for message import: an RFC 822 Date value becomes the user's short date
// and time of the same moment in the local time zone, formatted by the platform.
#ifndef RAVELIN_IMPORT_DATE_NORMALIZE_H
#define RAVELIN_IMPORT_DATE_NORMALIZE_H

struct OsCalendar;

enum { NormalizedDateSize = 256 };

// The local offset from UTC in minutes east (UTC+09:00 is 540); -1 until the first date that
// matches a pattern determines it through OsLocalUtcOffset. Once set it is never recomputed
// while the process runs. Tests may set it directly.
extern int LocalUtcOffset;

// Writes into `out` (NormalizedDateSize bytes) the moment that `value` names, moved to the
// local zone, as the user's short date, a space and the user's time (at most 255 characters;
// longer platform texts are cut). Returns 0 then. Returns -1 when `out` holds the value as it
// came instead: when no date pattern fits, or the platform rejects the date or time; a value
// of 256 characters or more is not parsed and `out` gets its first 254 characters.
int NormalizeDate(const char *value, char *out);

// Matches `text` against `pattern`, a small pattern language: a space matches zero or more
// spaces (not tabs); "*" skips to the next pattern character; "w" skips a weekday name; "d"
// a day and "M" a numeric month (0 fails); "m" a month name (Jan-Dec, any case, whole); "y" a
// year (below 1900: 0-70 are 20xx, 71-1899 get 1900 added); "h"/"H", "n", "s" hour, minute,
// second; "t" a zone token of digits, letters, "+" and "-" ("+hh:mm" included); any other
// character must appear as it is. Text after the pattern's end is ignored. `text` must be
// shorter than 256 characters. Returns 0 on a match, with `record` (all fields cleared first)
// holding the moment already moved to the local zone by ShiftToLocalZone; -1 on a mismatch,
// with `record` holding what was filled in before it.
int MatchDatePattern(const char *pattern, const char *text, OsCalendar *record);

// Moves `record` in place from the zone `zone` names to the local zone: "+hhmm"/"-hhmm"
// (and "+hh:mm"/"-hh:mm") as an offset; the names UT, GMT and UTC as UTC, EST/EDT, CST/CDT,
// MST/MDT and PST/PDT as the North American zones and JST as +0900, all in any case; any
// other token (a military letter, an unknown name, the empty one) leaves the record
// unchanged. Determines LocalUtcOffset first when it is -1. A difference of 24 hours or more,
// or a record the platform rejects (an invalid date or time), is not shifted. A shifted record gets
// its day of week and 0 milliseconds.
void ShiftToLocalZone(OsCalendar *record, const char *zone);

#endif
