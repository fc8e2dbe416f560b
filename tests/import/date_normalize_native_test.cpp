// Date cases that only the native build checks. Wine's SystemTimeToFileTime and date
// formatting accept 29 February in every year, where Windows and the POSIX layer reject it
// outside leap years; the shared suite cannot hold this row.
#include "import/date_normalize.h"

#include "tests/support/test_support.h"

TEST(NormalizeDate, StoresLeapDayOfCommonYearVerbatim)
{
    LocalUtcOffset = 540;
    char out[NormalizedDateSize];
    EXPECT_EQ(-1, NormalizeDate("Sat, 29 Feb 2003 10:20:30 GMT", out));
    EXPECT_BYTES("Sat, 29 Feb 2003 10:20:30 GMT", out);
}
