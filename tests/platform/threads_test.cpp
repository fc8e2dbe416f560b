// Threads of the platform layer: what a monitor's lock and its channels promise across threads, and
// conversions of text that run on several threads at once giving what they give on one.
#include "platform/threads.h"

#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace
{

struct Counter {
    OsMonitor *monitor;
    long value;
    int rounds;
};

void CountUnderLock(void *context)
{
    Counter *counter = (Counter *)context;
    for (int i = 0; i < counter->rounds; i++) {
        OsEnterMonitor(counter->monitor);
        // A read and a write apart: without the lock, increments of other threads are lost.
        long value = counter->value;
        counter->value = value + 1;
        OsLeaveMonitor(counter->monitor);
    }
}

enum { Ping, Pong };

struct PingPong {
    OsMonitor *monitor;
    int rounds;
    std::vector<int> seen;
};

// Waits on Ping with the lock let go, answers each on Pong.
void AnswerPings(void *context)
{
    PingPong *game = (PingPong *)context;
    OsEnterMonitor(game->monitor);
    for (int i = 0; i < game->rounds; i++) {
        OsWaitMonitor(game->monitor, Ping);
        game->seen.push_back(i);
        OsWakeMonitor(game->monitor, Pong, 1);
    }
    OsLeaveMonitor(game->monitor);
}

// One text with the result it must give. expected is filled in by a run on one thread; same turns
// false at the first result that differs and stays so. Code page 0 selects the other direction,
// Shift_JIS to UTF-8.
struct Conversion {
    std::string text;
    int codePage;
    std::string expected;
    bool same;
};

std::string ConvertOnce(const Conversion &c)
{
    long len = 0;
    char *out = c.codePage == 0
                    ? OsConvertToUtf8(c.text.data(), (long)c.text.size(), OsCodePageAnsi, &len)
                    : OsConvertToAnsi(c.text.data(), (long)c.text.size(), c.codePage, &len);
    std::string result = out ? std::string(out, (size_t)len) : "<null>";
    OsFree(out);
    return result;
}

// Records its verdict in same instead of asserting, so the test checks it after the join. Each
// thread gets a list of its own, so the threads write to no common row.
void ConvertMany(void *context)
{
    std::vector<Conversion> *conversions = (std::vector<Conversion> *)context;
    for (int round = 0; round < 300; round++)
        for (Conversion &c : *conversions)
            c.same = c.same && ConvertOnce(c) == c.expected;
}

} // namespace

TEST(OsStartThread, RunsThreadsThatTheLockKeepsApart)
{
    EXPECT_GE(OsProcessorCount(), 1);
    Counter counter = {OsCreateMonitor(1), 0, 20000};
    ASSERT_NE(counter.monitor, nullptr);
    std::vector<OsThread *> threads;
    for (int i = 0; i < 6; i++) {
        threads.push_back(OsStartThread(CountUnderLock, &counter));
        ASSERT_NE(threads.back(), nullptr);
    }
    for (OsThread *thread : threads)
        OsJoinThread(thread);
    EXPECT_EQ(counter.value, 6 * 20000L) << "every increment of every thread, after the joins";
    OsFreeMonitor(counter.monitor);

    long before = OsLiveBlocks();
    OsInjectFault(OsFaultAlloc, 1, 0);
    EXPECT_EQ(OsStartThread(CountUnderLock, &counter), nullptr);
    OsInjectFault(OsFaultAlloc, 1, 0);
    EXPECT_EQ(OsCreateMonitor(2), nullptr);
    OsClearFaults();
    EXPECT_EQ(OsCreateMonitor(0), nullptr) << "no channel";
    EXPECT_EQ(OsCreateMonitor(OsMonitorMostChannels + 1), nullptr) << "more than it holds";
    EXPECT_EQ(OsLiveBlocks(), before) << "nothing is left of what could not be made";
}

TEST(OsWaitMonitor, PassesOnceForEachWakeOfItsChannel)
{
    PingPong game = {OsCreateMonitor(2), 500, {}};
    ASSERT_NE(game.monitor, nullptr);
    OsThread *thread = OsStartThread(AnswerPings, &game);
    ASSERT_NE(thread, nullptr);
    OsEnterMonitor(game.monitor);
    for (int i = 0; i < game.rounds; i++) {
        OsWakeMonitor(game.monitor, Ping, 1);
        // The answering thread holds the lock between its wait and its answer: it has pushed
        // by the time this wait passes, and the lock keeps the vector's reads and writes apart.
        OsWaitMonitor(game.monitor, Pong);
        ASSERT_EQ(game.seen.size(), (size_t)i + 1) << "the answer came after its ping";
    }
    OsLeaveMonitor(game.monitor);
    OsJoinThread(thread);
    // A count of several lets as many waits pass, and no more are owed; each channel keeps its
    // own count.
    OsEnterMonitor(game.monitor);
    OsWakeMonitor(game.monitor, Ping, 3);
    OsWakeMonitor(game.monitor, Pong, 1);
    for (int i = 0; i < 3; i++)
        OsWaitMonitor(game.monitor, Ping);
    OsWaitMonitor(game.monitor, Pong);
    OsLeaveMonitor(game.monitor);
    OsFreeMonitor(game.monitor);
}

TEST(OsConvertToAnsi, GivesOnManyThreadsAtOnceWhatItGivesOnOne)
{
    std::vector<Conversion> rows = {
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE2\x91\xA0", OsCodePageUtf8, "", true},
        {"+ZeVnLIqe-", OsCodePageUtf7, "", true},
        {"\xC6\xFC\xCB\xDC\xA4\xA2\x8E\xB1", 20932, "", true},
        {"\xF0\xD2\xC9\xD7\xC5\xD4", 20866, "", true},
        {"\xD6\xD0\xB9\xFA", 936, "", true},
        {"\x93\xFA\x96\x7B\x8C\xEA\xB1", 0, "", true},
    };
    for (Conversion &row : rows) {
        // Runs before any thread of this test exists, so these results can serve as the reference.
        row.expected = ConvertOnce(row);
        ASSERT_NE(row.expected, "<null>");
    }
    // Six full copies, all made before the first thread starts. The list is not resized after
    // that, which keeps the addresses handed to the threads valid.
    std::vector<std::vector<Conversion>> perThread(6, rows);
    std::vector<OsThread *> threads;
    for (std::vector<Conversion> &mine : perThread) {
        threads.push_back(OsStartThread(ConvertMany, &mine));
        ASSERT_NE(threads.back(), nullptr);
    }
    for (OsThread *thread : threads)
        OsJoinThread(thread);
    for (const std::vector<Conversion> &mine : perThread)
        for (const Conversion &c : mine)
            EXPECT_TRUE(c.same) << HexDump(c.text) << " from code page " << c.codePage;
}

TEST(OsProcessorCount, CountsTheProcessorsOfTheAffinityMask)
{
    const int all = OsProcessorCount();
    ASSERT_GE(all, 1);
    for (int count : {1, 2, 3}) {
        if (count > all)
            break;
        SCOPED_TRACE(count);
        ProcessorLimit limit(count);
        ASSERT_TRUE(limit.ok);
        EXPECT_EQ(OsProcessorCount(), count);
    }
    EXPECT_EQ(OsProcessorCount(), all);
}
