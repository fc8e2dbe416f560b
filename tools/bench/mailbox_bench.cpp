// Mailbox benchmark: writes and reloads a generated mailbox of 10,000 records (about 100 MB)
// and reports the time as a ratio to copying the same file with cp, measured in the same run;
// also times JoinHeadersIndexed over a header of 100,000 To: lines and 300,000 adds to a list. Best
// of five runs each.
//
// A second floor is printed beside cp: the work this writer and reader cannot skip. The write
// must reach the disk before it replaces the old file (cp and an fsync of the copy); it
// streams through one reused buffer of 1 MiB, but every body LoadMailbox loads is copied into
// a new block, so the file's size in new memory is touched once (timed here as one fresh
// block). The append's way is timed too: the mailbox read record by record through the
// stream's window and each record written back over the file as it was read, whose floor is
// cp and fsync alone.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>

#include "common/str.h"
#include "common/whole_file.h"
#include "rfc822/header_scan.h"
#include "mailbox/mail_record.h"
#include "mailbox/mailbox_reader.h"
#include "mailbox/mailbox_writer.h"
#include "platform/platform.h"

namespace
{

enum { RecordCount = 10000, BodyLines = 128, Runs = 5 };

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

char *Copy(const std::string &text)
{
    char *copy = StrDup(text.c_str());
    if (!copy) {
        fprintf(stderr, "mailbox_bench: out of memory\n");
        exit(1);
    }
    return copy;
}

MailList *GenerateList()
{
    MailList *list = CreateMailList();
    std::string line = "The quick brown fox jumps over the lazy dog. Pack my box with five dozen.";
    for (int i = 0; i < RecordCount; i++) {
        MailRecord *r = (MailRecord *)OsAlloc((long)sizeof(MailRecord));
        std::string n = std::to_string(i);
        r->from = Copy("sender" + n + "@example.jp");
        r->to = Copy("someone@example.jp, other" + n + "@example.jp");
        r->date = Copy("2024/05/01 10:20:30");
        r->subject = Copy("Subject number " + n + "\r\n\tcontinued on a second line");
        r->contentType = Copy("text/plain; charset=ISO-2022-JP");
        r->messageId = Copy("<" + n + "@example.jp>");
        r->uidl = Copy("uidl-" + n);
        r->keptHeaders = Copy("X-File: C:\\mail\\" + n + ".txt\r\nX-Header-Charset: UTF-8\r\n");
        std::string body;
        for (int j = 0; j < BodyLines; j++)
            body += (j == BodyLines / 2 ? std::string(".") : line) + "\r\n";
        r->body = Copy(body);
        r->no = i;
        r->status = 1;
        r->mark = 1;
        r->download = 1;
        if (!AddMailRecord(list, r)) {
            fprintf(stderr, "mailbox_bench: out of memory\n");
            exit(1);
        }
    }
    return list;
}

void Run(const std::string &command)
{
    if (system(command.c_str()) != 0) {
        fprintf(stderr, "mailbox_bench: %s failed\n", command.c_str());
        exit(1);
    }
}

// Writes back every dirty page first, so no timed step pays for an earlier one's writeback.
void Settle()
{
    Run("sync");
}

// The floor: cp of the same file in the same folder; with `flush`, followed by an fsync of the
// copy (sync FILE), the durability WriteMailbox gives.
double TimeCopy(const std::string &from, const std::string &to, int flush)
{
    std::string command = "cp '" + from + "' '" + to + "'";
    if (flush)
        command += " && sync '" + to + "'";
    Settle();
    double start = Now();
    Run(command);
    return Now() - start;
}

// What the first touch of `size` bytes of new memory costs on this machine: the loaded records
// need the file's size in new memory.
double TimeFreshMemory(long long size)
{
    double start = Now();
    char *block = (char *)malloc((size_t)size);
    if (!block)
        exit(1);
    memset(block, 1, (size_t)size);
    volatile char sink = block[size / 2];
    (void)sink;
    free(block);
    return Now() - start;
}

// Before the stream's window moves: what the writer holds of it goes out first.
void FlushBeforeMove(void *context)
{
    FlushMailboxCopy((MailboxWriter *)context);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: mailbox_bench <scratch folder>\n");
        return 2;
    }
    std::string path = std::string(argv[1]) + "/MailBox1.dat";
    std::string copy = std::string(argv[1]) + "/copy.dat";
    MailList *list = GenerateList();

    double write = 1e9, load = 1e9, streamed = 1e9, floor = 1e9, flushedFloor = 1e9, memory = 1e9;
    int loaded = 0;
    for (int run = 0; run < Runs; run++) {
        Settle();
        double start = Now();
        if (!WriteMailbox(path.c_str(), list)) {
            fprintf(stderr, "mailbox_bench: WriteMailbox failed\n");
            return 1;
        }
        double t = Now() - start;
        write = t < write ? t : write;

        MailList *back = CreateMailList();
        Settle();
        start = Now();
        if (!LoadMailbox(back, path.c_str(), 0)) {
            fprintf(stderr, "mailbox_bench: LoadMailbox failed\n");
            return 1;
        }
        t = Now() - start;
        load = t < load ? t : load;
        loaded = back->recordCount;
        ClearMailList(back);
        OsFree(back);

        // What an append does with the old file: read it record by record through the
        // stream's window and write each record on as it was read, over the file.
        Settle();
        start = Now();
        int utf8 = 0, reason = 0;
        MailboxStream *stream =
            OpenMailboxStream(path.c_str(), MailboxStreamWindow, &utf8, &reason);
        MailboxWriter *writer = stream ? BeginMailbox(path.c_str(), utf8) : 0;
        int ok = writer != 0;
        if (ok)
            WatchMailboxStreamMoves(stream, FlushBeforeMove, writer);
        MailRecord *record;
        while (ok && ReadMailboxStream(stream, &record, &reason) == 1) {
            long length = 0;
            const char *bytes = MailboxStreamRecordBytes(stream, &length);
            ok = AddMailboxRecordCopy(writer, record, bytes, length);
            FreeMailRecord(record);
        }
        ok = ok && reason == MailboxLoaded && FlushMailboxCopy(writer);
        // Let go before the commit: on Windows a file still open cannot be replaced.
        CloseMailboxStream(stream);
        if (!ok && writer)
            AbortMailbox(writer);
        if (!ok || !CommitMailbox(writer)) {
            fprintf(stderr, "mailbox_bench: the streamed rewrite failed\n");
            return 1;
        }
        t = Now() - start;
        streamed = t < streamed ? t : streamed;

        t = TimeCopy(path, copy, 0);
        floor = t < floor ? t : floor;
        t = TimeCopy(path, copy, 1);
        flushedFloor = t < flushedFloor ? t : flushedFloor;
        t = TimeFreshMemory(FileSizeOf(path.c_str()));
        memory = t < memory ? t : memory;
    }
    long long bytes = FileSizeOf(path.c_str());
    printf("mailbox: %d records, %lld bytes (%d loaded back)\n", RecordCount, bytes, loaded);
    printf("mailbox: write %.3f s (streamed, flushed, replaced), reload %.3f s\n", write, load);
    printf("mailbox: stream back record by record %.3f s (reload + write %.3f s); / (cp and"
           " fsync) = %.2f\n",
           streamed, load + write, streamed / flushedFloor);
    printf("mailbox: cp %.3f s, cp and fsync of the copy %.3f s\n", floor, flushedFloor);
    printf("mailbox: first touch of as much new memory %.3f s\n", memory);
    double unavoidable = flushedFloor + memory;
    printf("mailbox: (write + reload) / cp = %.2f (target: at most 3); / (cp and fsync) = %.2f\n",
           (write + load) / floor, (write + load) / flushedFloor);
    printf("mailbox: cp and fsync + the first touch = %.3f s, already %.2f x cp;"
           " (write + reload) / that = %.2f\n",
           unavoidable, unavoidable / floor, (write + load) / unavoidable);

    // A header of 100,000 To: lines: the join must stay linear.
    std::string header;
    for (int i = 0; i < 100000; i++)
        header += "To: person" + std::to_string(i) + "@example.jp\r\n";
    header += "\r\nbody\r\n";
    double join = 1e9;
    long joinedLength = 0;
    for (int run = 0; run < Runs; run++) {
        char *joined = 0;
        double start = Now();
        // As the import looks fields up: through the header's index, built once.
        HeaderIndex index;
        BuildHeaderIndex(&index, header.c_str(), 0);
        joinedLength = JoinHeadersIndexed(&index, "To:", &joined);
        FreeHeaderIndex(&index);
        double t = Now() - start;
        join = t < join ? t : join;
        OsFree(joined);
    }
    printf("headers: JoinHeadersIndexed over 100,000 To: lines %.3f s (%ld bytes joined)\n", join,
           joinedLength);

    // 300,000 adds: the list must grow in constant amortised time (growing one slot at a time
    // took minutes here).
    double adds = 1e9;
    for (int run = 0; run < Runs; run++) {
        MailList *many = CreateMailList();
        double start = Now();
        for (int i = 0; i < 300000; i++)
            if (!AddMailRecord(many, 0))
                exit(1);
        double t = Now() - start;
        adds = t < adds ? t : adds;
        ClearMailList(many);
        OsFree(many);
    }
    printf("list: 300,000 adds %.4f s\n", adds);

    ClearMailList(list);
    OsFree(list);
    remove(copy.c_str());
    remove(path.c_str());
    return 0;
}
