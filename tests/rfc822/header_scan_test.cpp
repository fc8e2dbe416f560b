// Header scanning: every case runs on a NUL-terminated text and, through the bounded forms, on
// an exactly-sized heap copy with no NUL after it, so a scan that reads one byte past the end
// fails under ASan.
#include "rfc822/header_scan.h"

#include <limits.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace
{

// The text without a NUL after it, in a heap block of exactly its size.
struct Unterminated {
    // The range copy takes the characters alone, whereas std::string keeps a NUL after them that
    // would hide a read past the end.
    explicit Unterminated(const std::string &text) : bytes(text.begin(), text.end())
    {
    }
    const char *Begin() const
    {
        // For an empty text this may be a null pointer, and the scans take a null end as "read up
        // to the NUL". A caller with an empty text must therefore put something in its place, as
        // ExpectIndexAgrees does.
        return bytes.data();
    }
    const char *End() const
    {
        return bytes.data() + bytes.size();
    }
    std::vector<char> bytes;
};

// No real result can be negative, since a found pointer lies at or after the start of its text.
const long Absent = -1;

// Turns a result into a distance from the start of its own text, so one expected number serves
// both the NUL-terminated text and its heap copy, which lie at different addresses.
long OffsetOf(const char *found, const char *text)
{
    return found ? (long)(found - text) : Absent;
}

// Takes over a string the scans allocated and frees it, so a result may be passed here only once.
// Null becomes "<null>", which keeps an absent header apart from an empty value.
std::string Owned(char *text)
{
    if (!text)
        return "<null>";
    std::string s(text);
    OsFree(text);
    return s;
}

} // namespace

TEST(FindHeader, FindsFirstValueInHeaderAreaOnly)
{
    struct Row {
        std::string text;
        const char *name;
        long offset; // of the value, or Absent
        const char *why;
    } rows[] = {
        {"Subject: hi\r\n\r\n", "Subject:", 9, "header on the first line"},
        {"From: a\r\n\r\nSubject: x\r\n", "Subject:", Absent, "a header in the body"},
        {"\r\nSubject: x\r\n\r\n", "Subject:", 11, "a leading empty line does not end the area"},
        {"SUBJECT: x\r\n", "Subject:", 9, "upper-case name"},
        {"subject: x\r\n", "Subject:", 9, "lower-case name"},
        {"Reply-To: a\r\n\r\n", "To:", Absent, "To: never matches Reply-To:"},
        {"Subject : x\r\n", "Subject:", Absent, "a space before the colon matches nothing"},
        {"X-A: a\r\n Subject: no\r\nSubject: yes\r\n", "Subject:", 31,
         "continuation lines are never compared"},
        {"Subject: \t x\r\n", "Subject:", 11, "spaces and tabs after the name are skipped"},
        {"Subject:\r\n\r\n", "Subject:", 8, "empty value points at its CR"},
        {"Subject:", "Subject:", 8, "a name at the very end points at the end"},
        {"Subjec", "Subject:", Absent, "a text shorter than the name"},
        {"A: a\nSubject: x\r\n", "Subject:", Absent, "a lone LF starts no line"},
        {"A: a\r\nB: b\r\n\r\nC: c\r\nA: 2", "C:", Absent, "the first empty line ends the area"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // A null end selects the form that reads up to the NUL.
        EXPECT_EQ(row.offset,
                  OffsetOf(FindHeader(row.text.c_str(), nullptr, row.name), row.text.c_str()));
        Unterminated text(row.text);
        // Rows such as "Subjec" and "Subject:" matter most here: comparing the name or skipping
        // blanks has to stop at End() itself, because no NUL is there to end it.
        EXPECT_EQ(row.offset,
                  OffsetOf(FindHeader(text.Begin(), text.End(), row.name), text.Begin()));
    }
}

TEST(NextHeaderLine, SkipsContinuationLines)
{
    struct Row {
        std::string text;
        // Where the next line that is no continuation starts. In "a\r\n b\r\nc" the CR LF at 1 is
        // followed by a blank, so the scan goes on to the CR LF at 5 and stops at 7. With no
        // further line the result is the end of the text, not null.
        long offset;
        const char *why;
    } rows[] = {
        {"a\r\n b\r\nc", 7, "a continuation belongs to its line"},
        {"a\r\n\tb\r\n", 7, "a tab continues too; the end after it"},
        {"abc", 3, "no line end: the text's end"},
        {"a\rb\nc\r\nd", 7, "lone CR and LF are ordinary"},
        {"a\r", 2, "a CR at the very end"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(row.offset,
                  OffsetOf(NextHeaderLine(row.text.c_str(), nullptr), row.text.c_str()));
        Unterminated text(row.text);
        // With "a\r" the CR is the last byte of the block, so the scan has to check the bound
        // before it looks for an LF.
        EXPECT_EQ(row.offset, OffsetOf(NextHeaderLine(text.Begin(), text.End()), text.Begin()));
    }
}

TEST(ExtractHeaderScanned, TakesValueWithFoldsDroppedOrKept)
{
    struct Row {
        std::string text;
        // Unfolding removes the CR LF of a fold and keeps the blanks after it, so "a\r\n  b"
        // becomes "a  b" with both spaces.
        std::string unfolded; // "<null>" when absent
        // What the bounded copy gives with folds kept. It starts where FindHeader points, which is
        // at the CR when nothing but blanks follows the name on its line; hence the leading CR LF
        // in "\r\n\ttext".
        std::string raw;
        const char *why;
    } rows[] = {
        {"Subject: parsing message\r\n headers\r\n\r\n", "parsing message headers",
         "parsing message\r\n headers", "unfolding keeps the blank: words stay apart"},
        {"Subject: a\r\n\tb\r\n", "a\tb", "a\r\n\tb", "a tab that folds stays a tab"},
        {"Subject:\r\n\ttext\r\n\r\n", "text", "\r\n\ttext", "value on a tab continuation"},
        {"Subject:\r\n \r\n  text", "text", "\r\n \r\n  text",
         "the blanks a value starts with are skipped across folds"},
        {"Subject: a\r\n  b\r\n", "a  b", "a\r\n  b", "every blank of the continuation stays"},
        {"Subject: a\r\n \r\n b", "a  b", "a\r\n \r\n b", "a blank-only continuation"},
        {"Subject: whole", "whole", "whole", "a value running to the end"},
        {"Subject:\r\nFrom: x\r\n", "", "", "empty value is an empty string"},
        {"Subject: \t \r\n", "", "", "blanks only"},
        {"Subject: a\rb\nc\r\n", "a\rb\nc", "a\rb\nc", "lone CR and LF are copied"},
        {"Subject: a\r", "a\r", "a\r", "a CR at the end of the text"},
        {"Subject: a\r\n", "a", "a", "the closing CR LF is not taken"},
        {"Subject: a\r\n ", "a ", "a\r\n ", "a fold at the end of the text"},
        {"From: x\r\n\r\n", "<null>", "<null>", "absent"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        char *value = nullptr;
        long len = ExtractHeaderScanned(row.text.c_str(), "Subject:", &value);
        // The length leaves out the NUL and is 0 both for an absent header and for an empty value,
        // so only the pointer tells the two apart.
        EXPECT_EQ(value ? (long)strlen(value) : 0, len);
        EXPECT_BYTES(row.unfolded, Owned(value));

        Unterminated text(row.text);
        const char *at = FindHeader(text.Begin(), text.End(), "Subject:");
        // Without a start there is nothing to measure or copy; the "<null>" comparison above has
        // already covered the absent row.
        if (!at)
            continue;
        // 0 drops the folds and must give the same bytes as ExtractHeaderScanned; 1 keeps them.
        for (int keepFolds = 0; keepFolds <= 1; keepFolds++) {
            long n = MeasureHeaderValue(at, text.End(), keepFolds);
            // The block is exactly the measured length plus the NUL, so a copy that writes more
            // than was measured runs off the heap block. The 'x' filling means the NUL that ends
            // the string below has to come from CopyHeaderValue.
            std::vector<char> out((size_t)n + 1, 'x');
            EXPECT_EQ(1, CopyHeaderValue(at, text.End(), out.data(), keepFolds));
            EXPECT_BYTES(keepFolds ? row.raw : row.unfolded, std::string(out.data()));
        }
    }
}

TEST(ExtractHeaderScanned, GivesNullWhenMemoryRunsOut)
{
    // Starts non-null so that the check below proves null was stored. The old pointer must only be
    // overwritten, not freed, as it is a literal here.
    char *value = (char *)"untouched";
    // Fails the first allocation from here on, and only that one; a last argument of 1 would make
    // the later ones fail too.
    OsInjectFault(OsFaultAlloc, 1, 0);
    EXPECT_EQ(0, ExtractHeaderScanned("Subject: a\r\n", "Subject:", &value));
    EXPECT_EQ(nullptr, value);
    // The fault state is shared by the whole process, so it is cleared before anything else
    // allocates.
    OsClearFaults();
}

TEST(JoinHeadersScanned, JoinsEveryOccurrenceWithCommas)
{
    struct Row {
        std::string text;
        // The values unfolded, in the order of the text, with one comma between neighbours. An
        // empty first value still counts, so "To:" followed by "To: b" gives ",b" and not "b".
        std::string joined;
        const char *why;
    } rows[] = {
        {"To: a\r\nTo: b\r\nTo: c\r\n\r\n", "a,b,c", "three lines, two commas"},
        {"To:\r\nTo: b\r\n", ",b", "an empty value keeps its comma"},
        {"To: a\r\n b\r\nCc: x\r\nto: c\r\n", "a b,c", "unfolded, any case"},
        {"To:\r\n a\r\nTo: b\r\n", "a,b", "a value on its continuation line"},
        {"To: a\r\n\r\nTo: b\r\n", "a", "an occurrence in the body is not joined"},
        {"To: a", "a", "one value at the end of the text"},
        {"Cc: a\r\n", "<null>", "absent"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        char *joined = nullptr;
        long len = JoinHeadersScanned(row.text.c_str(), "To:", &joined);
        // As with a single value, 0 goes with null when no line matches.
        EXPECT_EQ(joined ? (long)strlen(joined) : 0, len);
        EXPECT_BYTES(row.joined, Owned(joined));
    }
}

TEST(JoinHeadersScanned, FallsBackToFewerValuesWhenMemoryRunsOut)
{
    const char *text = "To: a\r\nTo: bb\r\nTo: c\r\nTo: d\r\n\r\n";
    // Taken before the first join, so the comparison at the end also covers what the failed
    // attempts allocated.
    long live = OsLiveBlocks();
    char *joined = nullptr;

    OsInjectFault(OsFaultAlloc, 1, 0); // all four do not fit; two do
    // 4 is the length of "a,bb", not the number of To: lines. All four values would make
    // "a,bb,c,d", 8 characters; after that allocation fails the join is tried again with the first
    // two, and this time memory is granted.
    EXPECT_EQ(4, JoinHeadersScanned(text, "To:", &joined));
    EXPECT_BYTES("a,bb", Owned(joined));

    // Now the failure persists, so the retries with fewer values fail as well.
    OsInjectFault(OsFaultAlloc, 1, 1); // nothing fits
    EXPECT_EQ(0, JoinHeadersScanned(text, "To:", &joined));
    // The pointer still held the string freed by Owned, so the join has to store null even when it
    // fails.
    EXPECT_EQ(nullptr, joined);
    OsClearFaults();
    // Both the shortened join and the one that gave up must leave no block behind.
    EXPECT_EQ(live, OsLiveBlocks());
}

TEST(HeaderInt, ReadsSignedDecimalOrDefault)
{
    struct Row {
        std::string text;
        // Values outside the range of int go to the nearer limit. 4294967297 is 2 to the power of
        // 32 plus 1 and would wrap to 1, and 4294967295 would wrap to -1; both read as INT_MAX.
        int expected;
        const char *why;
    } rows[] = {
        {"X-No: 12abc\r\n", 12, "digits up to the first other character"},
        {"X-No: -1\r\n", -1, "negative"},
        {"X-No: +7\r\n", 7, "plus sign"},
        {"X-No:\r\n", 0, "a present empty value is 0, not the default"},
        {"X-No: -\r\n", 0, "a sign without digits"},
        {"X-No: 4294967297\r\n", INT_MAX, "too large for an int: clamped, not wrapped to 1"},
        {"X-No: 99999999999999999999\r\n", INT_MAX, "twenty digits clamp too"},
        {"X-No: 4294967295\r\n", INT_MAX, "never wraps to -1, which would count as absent"},
        {"X-No: 2147483647\r\n", INT_MAX, "the largest int reads as itself"},
        {"X-No: 2147483648\r\n", INT_MAX, "one more clamps"},
        {"X-No: -2147483648\r\n", INT_MIN, "the smallest int reads as itself"},
        {"X-No: -99999999999999999999\r\n", INT_MIN, "too small clamps to INT_MIN"},
        {"X-No: 000000000000000000000042\r\n", 42, "leading zeros are no overflow"},
        {"X-No: 21474836470", INT_MAX, "clamped up to the end of the text"},
        {"X-No: 12", 12, "digits running to the end of the text"},
        {"X-No: 1\r\n 2\r\n", 1, "a continuation is not read as digits"},
        {"X-Nox: 5\r\n\r\nX-No: 3\r\n", 99, "absent from the header area"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // The default 99 occurs as no row's number, so a present value that reads as 0 cannot be
        // mistaken for an absent header. The name includes its colon, which is why "X-Nox:" does
        // not match.
        EXPECT_EQ(row.expected, HeaderInt(row.text.c_str(), 0, "X-No:", 99));
        Unterminated text(row.text);
        EXPECT_EQ(row.expected, HeaderInt(text.Begin(), text.End(), "X-No:", 99));
    }
}

TEST(FindBody, FindsFirstEmptyLine)
{
    struct Row {
        std::string text;
        long offset;
        const char *why;
    } rows[] = {
        {"A: b\r\n\r\nbody", 8, "the body after the empty line"},
        {"A: b\r\n\r\n", 8, "an empty body: the end, not null"},
        {"A: b\r\nC: d\r\n", Absent, "no empty line"},
        {"\r\nA: b\r\n\r\nx", 10, "a leading empty line does not count"},
        {"A: b\r\n\r", Absent, "a CR at the very end"},
        {"A: b\r\r\n\r\nx", 9, "a lone CR before the line end"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(row.offset, OffsetOf(FindBody(row.text.c_str(), nullptr), row.text.c_str()));
        Unterminated text(row.text);
        // In "A: b\r\n\r" the final CR might begin an empty line, but the LF would lie outside the
        // block, so the answer has to be null without reading it.
        EXPECT_EQ(row.offset, OffsetOf(FindBody(text.Begin(), text.End()), text.Begin()));
    }
}

namespace
{

// The texts the scans above are tried on, and headers of more lines than the index holds
// itself.
std::vector<std::string> IndexTexts()
{
    std::vector<std::string> texts = {
        "Subject: hi\r\n\r\n",
        "From: a\r\n\r\nSubject: x\r\n",
        "\r\nSubject: x\r\n\r\n",
        "\r\n\r\nSubject: x\r\n",
        "\r\n \r\n\r\nbody",
        " Subject: x\r\n\r\n",
        "Reply-To: a\r\nTo: b\r\nIn-Reply-To: c\r\n\r\n",
        "X-A: a\r\n Subject: no\r\nSubject: yes\r\nsubject: again\r\n",
        "Subject:",
        "Subjec",
        "A: a\nSubject: x\r\nTo: a\r\n b\r\nCc: x\r\nto: c\r\n",
        "To:\r\n a\r\nTo: b\r\nTO:c\r\n\r\nTo: body\r\n",
        "A: b\r\r\n\r\nx",
        "A: b\r\n\r",
        "",
        "\r\n",
    };
    std::string many, manyEnd;
    // Gives 43 To: lines (0, 7, up to 294) among 257 Received: lines, 60 of them folded. A join of
    // To: therefore starts "0 folded,7,14" and passes through both kinds of line.
    for (int i = 0; i < 300; i++) {
        many += (i % 7 ? "Received: " : "To: ") + std::to_string(i) + "\r\n" +
                (i % 5 ? "" : " folded\r\n");
    }
    texts.push_back(many + "Subject: late\r\n\r\nbody");
    // Must stay the last text: ScansWhenMemoryForItsLinesRunsOut takes back() and needs one with
    // this many lines. It also ends inside a value, without a line end or a body.
    texts.push_back(many + "Subject: at the end");
    return texts;
}

// Some names are the tail of others, such as To: in Reply-To: and In-Reply-To:, or A: in X-A:, so
// a lookup that compares only the end of a name would disagree with the scan. Names a text lacks
// are compared too, as Absent on both sides.
const char *const IndexNames[] = {
    "Subject:", "To:", "Cc:", "Reply-To:", "In-Reply-To:", "Received:", "A:", "X-A:"};

// Every lookup through the index against the scan it stands for, on the NUL-terminated text
// and on the bounded copy.
void ExpectIndexAgrees(const std::string &row)
{
    // An empty copy has no block to bound: a space stands in for it.
    Unterminated bounded(row.empty() ? " " : row);
    const char *text = row.c_str();
    HeaderIndex index, indexBounded;
    // The lookups below get only the index and still return pointers into the text, so the text
    // has to outlive the index and stay unchanged.
    BuildHeaderIndex(&index, text, nullptr);
    BuildHeaderIndex(&indexBounded, bounded.Begin(), bounded.End());
    EXPECT_EQ(OffsetOf(FindBody(text, nullptr), text), OffsetOf(index.body, text));
    // Each index is compared with a scan of its own text, not with the other index, because the
    // two texts differ when the row is empty.
    EXPECT_EQ(OffsetOf(FindBody(bounded.Begin(), bounded.End()), bounded.Begin()),
              OffsetOf(indexBounded.body, bounded.Begin()));
    for (const char *name : IndexNames) {
        SCOPED_TRACE(name);
        EXPECT_EQ(OffsetOf(FindHeader(text, nullptr, name), text),
                  OffsetOf(FindHeaderIndexed(&index, name), text));
        EXPECT_EQ(OffsetOf(FindHeader(bounded.Begin(), bounded.End(), name), bounded.Begin()),
                  OffsetOf(FindHeaderIndexed(&indexBounded, name), bounded.Begin()));
        char *scanned = nullptr, *indexed = nullptr;
        long scannedLength = ExtractHeaderScanned(text, name, &scanned);
        EXPECT_EQ(scannedLength, ExtractHeaderIndexed(&index, name, &indexed));
        // Owned frees both strings, so the same two variables can take the results of the join
        // next.
        EXPECT_BYTES(Owned(scanned), Owned(indexed));
        scannedLength = JoinHeadersScanned(text, name, &scanned);
        EXPECT_EQ(scannedLength, JoinHeadersIndexed(&index, name, &indexed));
        EXPECT_BYTES(Owned(scanned), Owned(indexed));
    }
    FreeHeaderIndex(&index);
    FreeHeaderIndex(&indexBounded);
}

} // namespace

TEST(HeaderIndex, FindsWhatTheScansFind)
{
    for (const std::string &text : IndexTexts()) {
        // CR, LF and tabs would be unreadable in a failure message, and 60 bytes are enough to
        // tell the texts apart without printing all 300 lines.
        SCOPED_TRACE(HexDump(text.substr(0, 60)));
        ExpectIndexAgrees(text);
    }
}

TEST(HeaderIndex, ScansWhenMemoryForItsLinesRunsOut)
{
    std::string text = IndexTexts().back();
    long live = OsLiveBlocks();
    // Fails the first allocation of the build, then the second, and so on until a build finishes
    // before its failing allocation is reached. If a build needed two, the third round would have
    // calls 2 and n 3 and be the last.
    for (long n = 1;; n++) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " failing");
        OsInjectFault(OsFaultAlloc, n, 0);
        HeaderIndex index;
        int built = BuildHeaderIndex(&index, text.c_str(), nullptr);
        // Read straight after the build, so that allocations made by the lookups below are not
        // counted.
        long calls = OsFaultCalls(OsFaultAlloc);
        OsClearFaults();
        EXPECT_EQ(built, calls < n ? 1 : 0);
        // A failed build still leaves an index that can be asked: the answers must match the
        // scans, and so must the body pointer.
        EXPECT_EQ(OffsetOf(FindHeader(text.c_str(), nullptr, "Subject:"), text.c_str()),
                  OffsetOf(FindHeaderIndexed(&index, "Subject:"), text.c_str()));
        EXPECT_EQ(OffsetOf(FindBody(text.c_str(), nullptr), text.c_str()),
                  OffsetOf(index.body, text.c_str()));
        char *scanned = nullptr, *indexed = nullptr;
        JoinHeadersScanned(text.c_str(), "To:", &scanned);
        JoinHeadersIndexed(&index, "To:", &indexed);
        EXPECT_BYTES(Owned(scanned), Owned(indexed));
        // Needed after a failed build as well; the block count below is compared in each round.
        FreeHeaderIndex(&index);
        EXPECT_EQ(live, OsLiveBlocks());
        // Tested last, so the round with a complete index goes through the same checks.
        if (calls < n)
            break;
    }
}
