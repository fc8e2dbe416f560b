// The mailbox reader on any bytes: the input is a whole mailbox file, read where it lies in an
// exactly-sized block (no NUL after it, as in the reader's window) through the stream the
// append reads files with. A load is refused for a NUL byte; a load that succeeds gives every
// line back, in order. What it loads is written and read again: what we write always loads,
// the strings and bodies must survive, measuring, formatting and streaming through a small
// buffer must agree, records read with their bodies left in the input must write the same,
// and from the second write on the file must reproduce itself.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/limits.h"
#include "mailbox/mail_record.h"
#include "mailbox/mailbox_reader.h"
#include "platform/platform.h"

namespace
{

void Check(bool ok)
{
    if (!ok)
        abort();
}

// The list in the mailbox format, as WriteMailbox builds it.
std::string Format(const MailList *list)
{
    std::string out = list->utf8 ? Utf8ByteOrderMark : "";
    for (int i = 0; i < list->recordCount; i++) {
        const MailRecord *record = list->records[i];
        if (!record)
            continue;
        long size = MeasureMailRecord(record);
        std::string bytes((size_t)size + 1, 'x');
        char *end = FormatMailRecord(&bytes[0], record);
        Check(end == &bytes[0] + size && *end == 0);
        bytes.resize((size_t)size);
        out += bytes;
    }
    return out;
}

// A sink of a few bytes whose drain collects into a string: pieces cut anywhere must give the
// bytes FormatMailRecord writes.
struct SmallSink {
    MailSink sink;
    char buffer[7];
    std::string *collected;
};

int Drain(MailSink *sink, const char *bytes, long length)
{
    SmallSink *small = (SmallSink *)sink;
    small->collected->append(small->buffer, (size_t)(sink->out - small->buffer));
    small->collected->append(bytes, (size_t)length);
    sink->out = small->buffer;
    return 1;
}

std::string Stream(const MailList *list)
{
    std::string out = list->utf8 ? "\xEF\xBB\xBF" : "";
    SmallSink small;
    memset(&small, 0, sizeof small);
    small.sink.out = small.buffer;
    small.sink.end = small.buffer + sizeof small.buffer;
    small.sink.drain = Drain;
    small.collected = &out;
    for (int i = 0; i < list->recordCount; i++)
        if (list->records[i])
            EmitMailRecord(&small.sink, list->records[i]);
    Check(!small.sink.failed);
    out.append(small.buffer, (size_t)(small.sink.out - small.buffer));
    return out;
}

// Every string of every non-null record, in order.
std::string Strings(const MailList *list)
{
    std::string out;
    for (int i = 0; i < list->recordCount; i++) {
        const MailRecord *r = list->records[i];
        if (!r)
            continue;
        for (const MailField &field : MailFields) {
            if (field.kind == MailFieldNumber || field.kind == MailFieldInMemory)
                continue;
            const char *f = LookUpString(r, &field);
            out += f ? "+" : "-";
            if (f)
                out += f;
            out += '\0';
        }
    }
    return out;
}

// Loads the `size` bytes at `data` from an exactly-sized block (so ASan sees a read past the
// end) into a new list; returns MailboxLoaded or why not, with *problemOut filled.
int Load(const void *data, size_t size, MailList **listOut, MailboxProblem *problemOut)
{
    char *bytes = (char *)malloc(size ? size : 1);
    memcpy(bytes, data, size);
    MailList *list = CreateMailList();
    Check(list != 0);
    memset(problemOut, 0, sizeof *problemOut);
    int utf8 = 0;
    MailboxStream *stream = OpenMailboxTextStream(bytes, (long)size, &utf8, &problemOut->reason);
    if (stream)
        Check(LoadMailboxStream(list, stream, problemOut) == (problemOut->reason == MailboxLoaded));
    CloseMailboxStream(stream);
    free(bytes);
    *listOut = list;
    return problemOut->reason;
}

MailList *Load(const std::string &text)
{
    MailList *list;
    MailboxProblem problem;
    Check(Load(text.data(), text.size(), &list, &problem) == MailboxLoaded);
    return list;
}

// The records of the text as the stream gives them, bodies borrowed from the text, each
// formatted before the next is read.
std::string FormatBorrowed(const std::string &text)
{
    char *bytes = (char *)malloc(text.size() ? text.size() : 1);
    memcpy(bytes, text.data(), text.size());
    int utf8 = 0, reason = 0;
    MailboxStream *stream = OpenMailboxTextStream(bytes, (long)text.size(), &utf8, &reason);
    Check(stream != 0);
    std::string out = utf8 ? Utf8ByteOrderMark : "";
    MailRecord *record;
    while (ReadMailboxStream(stream, &record, &reason) == 1) {
        MailList one = {&record, 1, 1, utf8};
        out += Format(&one).substr(utf8 ? Utf8ByteOrderMarkLength : 0);
        FreeMailRecord(record);
    }
    Check(reason == MailboxLoaded);
    CloseMailboxStream(stream);
    free(bytes);
    return out;
}

void Free(MailList *list)
{
    ClearMailList(list);
    OsFree(list);
}

// The lines of a text cut at CR LF, without the lone CRs and LFs they start with (blank lines
// before a record are skipped by those bytes); a last line cut between its CR and LF loses
// the CR.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t crlf = text.find("\r\n", start);
        std::string line =
            text.substr(start, crlf == std::string::npos ? std::string::npos : crlf - start);
        if (crlf == std::string::npos && !line.empty() && line.back() == '\r')
            line.pop_back();
        line.erase(0, std::min(line.size(), line.find_first_not_of("\r\n")));
        if (!line.empty())
            lines.push_back(line);
        if (crlf == std::string::npos)
            return lines;
        start = crlf + 2;
    }
}

int IsStateLine(const std::string &line)
{
    for (const char *name : {"X-Status:", "X-Mark:", "X-Download:"})
        if (line.compare(0, strlen(name), name) == 0)
            return 1;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    MailList *first;
    MailboxProblem problem;
    int reason = Load(data, size, &first, &problem);
    Check(reason == problem.reason);
    if (memchr(data, 0, size))
        Check(reason == MailboxHasNul);
    if (reason != MailboxLoaded) {
        Check(first->records == 0 && first->recordCount == 0);
        Check(reason != MailboxNotAMailbox && reason != MailboxLineEnds ? problem.line == 0
                                                                        : problem.line >= 1);
        Free(first);
        return 0;
    }
    std::string written = Format(first);
    Check(Stream(first) == written);
    std::string text((const char *)data, size);
    Check(FormatBorrowed(text) == written);
    // Each line of the text, in order, is among the lines written back, but for blank lines
    // and the state numbers a bodiless record's load resets.
    if (text.compare(0, Utf8ByteOrderMarkLength, Utf8ByteOrderMark) == 0)
        text.erase(0, Utf8ByteOrderMarkLength);
    std::vector<std::string> back =
        Lines(written.substr(first->utf8 ? Utf8ByteOrderMarkLength : 0));
    size_t at = 0;
    for (const std::string &line : Lines(text)) {
        if (IsStateLine(line))
            continue;
        while (at < back.size() && back[at] != line)
            at++;
        Check(at < back.size());
        at++;
    }
    MailList *second = Load(written);
    // Strings and bodies come back as they were loaded (no loaded body holds a lone dot line,
    // so nothing is doubled); only the state numbers of a record that had no empty line may
    // change, as the bodiless rule now applies to it. From the second write on the file
    // reproduces itself.
    Check(Strings(second) == Strings(first));
    Check(second->utf8 == first->utf8);
    std::string again = Format(second);
    MailList *third = Load(again);
    Check(Format(third) == again);
    Free(third);
    Free(second);
    Free(first);
    return 0;
}
