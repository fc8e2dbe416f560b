// Shared helpers of the mailbox suites.
#include "tests/mailbox/mailbox_test_support.h"

#include <string.h>

#include <filesystem>
#include <vector>

#include "common/str.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

// An open failure and a load failure leave through the same return: the open writes its reason
// straight into `problem`, and the load runs only when there is a stream.
int LoadMailboxBytes(MailList *list, const std::string &text, MailboxProblem *problemOut)
{
    std::vector<char> bytes(text.begin(), text.end());
    MailboxProblem problem;
    memset(&problem, 0, sizeof problem);
    int utf8 = 0;
    MailboxStream *stream =
        OpenMailboxTextStream(bytes.data(), (long)bytes.size(), &utf8, &problem.reason);
    if (stream)
        LoadMailboxStream(list, stream, &problem);
    // Closed while `bytes` is still alive, because the stream reads from that buffer.
    CloseMailboxStream(stream);
    if (problemOut)
        *problemOut = problem;
    return problem.reason;
}

MailRecord *NewRecord()
{
    return (MailRecord *)OsAlloc((long)sizeof(MailRecord));
}

void SetField(char **field, const char *value)
{
    // The old string goes before the copy is made, so `value` must not point into the string the
    // field already holds.
    OsFree(*field);
    *field = StrDup(value);
}

std::string FormatRecord(const MailRecord *record)
{
    long size = MeasureMailRecord(record);
    // One byte more than measured, all filled with 'x', so a NUL found at `end` must have been
    // written by the formatter and is not left over from the buffer.
    std::vector<char> out((size_t)size + 1, 'x');
    char *end = FormatMailRecord(out.data(), record);
    EXPECT_EQ(size, end - out.data()) << "measured and formatted sizes differ";
    EXPECT_EQ(0, *end);
    return std::string(out.data(), (size_t)(end - out.data()));
}

// Keeps a multi-line value on one line of the description; bytes other than CR, LF and tab pass
// through as they are.
static std::string Escaped(const char *text)
{
    std::string out;
    for (const char *p = text; *p; p++) {
        if (*p == '\r')
            out += "\\r";
        else if (*p == '\n')
            out += "\\n";
        else if (*p == '\t')
            out += "\\t";
        else
            out += *p;
    }
    return out;
}

std::string DescribeRecord(const MailRecord *record)
{
    if (!record)
        return "null";
    std::string out =
        "no=" + std::to_string(record->no) + " status=" + std::to_string(record->status) +
        " mark=" + std::to_string(record->mark) + " download=" + std::to_string(record->download) +
        " multipart=" + std::to_string(record->multipart);
    // The order of this table is the order of the output, so moving an entry changes the text that
    // DescribeRecord returns.
    struct Field {
        const char *name;
        const char *value;
    } fields[] = {
        {"from", record->from},
        {"to", record->to},
        {"cc", record->cc},
        {"bcc", record->bcc},
        {"date", record->date},
        {"size", record->size},
        {"subject", record->subject},
        {"replyTo", record->replyTo},
        {"contentType", record->contentType},
        {"encoding", record->encoding},
        {"messageId", record->messageId},
        {"uidl", record->uidl},
        {"inReplyTo", record->inReplyTo},
        {"references", record->references},
        {"mailBox", record->mailBox},
        {"attach", record->attach},
        {"kept", record->keptHeaders},
        {"body", record->body},
    };
    // A null field is left out while an empty one still prints its name and "=", which keeps the
    // two apart.
    for (const Field &f : fields)
        if (f.value)
            out += std::string(" ") + f.name + "=" + Escaped(f.value);
    return out;
}

std::string DescribeList(const MailList *list)
{
    std::string out;
    // Null slots get a line too, so line i of the text stands for slot i of the list.
    for (int i = 0; i < list->recordCount; i++)
        out += DescribeRecord(list->records[i]) + "\n";
    return out;
}
