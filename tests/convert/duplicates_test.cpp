// Which records are the same message: the identifiers that count, and the set over many.
#include "convert/duplicates.h"

#include <string>
#include <vector>

#include "mailbox/mail_record.h"
#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace
{

// A record with only the two identifiers set (null for nullptr); the strings stay the
// caller's.
MailRecord Identified(const char *messageId, const char *uidl)
{
    // Zeroing comes first so that every field not set below is null or zero, and only the two
    // identifiers can decide a check.
    MailRecord record = {};
    // The casts are there because the record's fields are not const. Records built here may point
    // at string literals, so they are only passed to the set and never freed as records.
    record.messageId = const_cast<char *>(messageId);
    record.uidl = const_cast<char *>(uidl);
    return record;
}

} // namespace

// Each row puts two records through one set: the first must be new, the second gives the answer
// the row expects. The derived flag goes in beside the record, and tells a messageId made up from
// Date and From from one the message had. With "<a.b>" twice, flags 1 and 1 match but 0 and 1 do
// not.
TEST(IsDuplicateRecord, ComparesTheBracketedMessageIdElseTheUidlElseTheDateAndFrom)
{
    struct Row {
        const char *firstId, *firstUidl;
        int firstDerived;
        const char *secondId, *secondUidl;
        int secondDerived;
        int duplicate;
        const char *why;
    } rows[] = {
        {"<1@x>", nullptr, 0, "<1@x>", "u9", 0, 1, "the same Message-Id, whatever the uidl"},
        {"<1@x>", "u1", 0, "<2@x>", "u1", 0, 0, "a Message-Id of its own decides, not the uidl"},
        {"<1@x>", nullptr, 0, "<1@X>", nullptr, 0, 0, "identifiers compare byte for byte"},
        {"u1", "u1", 0, "u1", "u1", 0, 1, "no Message-Id: the uidl the importer also wrote"},
        {"junk", "u1", 0, "<9@x>", "u1", 1, 1, "a made-up messageId leaves the uidl"},
        {"<u1>", "<u1>", 0, "<u1>", nullptr, 0, 0,
         "a uidl that looks bracketed is still a uidl, not a Message-Id"},
        {"Mon, 1 Jan 2024.a <b@x>", nullptr, 0, "Mon, 1 Jan 2024.a <b@x>", nullptr, 0, 1,
         "loaded records whose messageId is not bracketed: their Date \".\" From"},
        {"Thu, 8 Apr 2004 17:30:00 +0900 (JST).soumu@example.co.jp", nullptr, 0,
         "Thu, 8 Apr 2004 17:30:00 +0900 (JST).soumu@example.co.jp", nullptr, 1, 1,
         "a message with neither is known by the Date \".\" From the mailbox holds"},
        {"Mon, 1 Jan 2024.a <b@x>", nullptr, 1, "Mon, 1 Jan 2024.a <b@x>", "u1", 0, 0,
         "a record with a uidl is known by it, not by its Date \".\" From"},
        {".", nullptr, 0, ".", nullptr, 1, 0, "never the \".\" of a message with neither part"},
        {".a <b@x>", nullptr, 1, ".a <b@x>", nullptr, 1, 0, "nor a From without a Date"},
        {"Mon, 1 Jan 2024.", nullptr, 0, "Mon, 1 Jan 2024.", nullptr, 1, 0,
         "nor a Date without a From"},
        {"<a.b>", nullptr, 1, "<a.b>", nullptr, 1, 1,
         "made up from a Date and From that look bracketed: still their Date \".\" From"},
        {"<a.b>", nullptr, 0, "<a.b>", nullptr, 1, 0,
         "a Message-Id and a Date \".\" From of the same text are different names"},
        {"<1@x> (comment)", nullptr, 0, "<1@x> (comment)", nullptr, 0, 0,
         "only a value the importer would have kept counts as bracketed"},
        {nullptr, "", 0, nullptr, "", 0, 0, "an empty uidl is no identifier"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // A new set for each row, since several rows share "<1@x>" and would otherwise match one
        // another. Room for two covers both records.
        DuplicateSet *set = CreateDuplicateSet(2);
        ASSERT_NE(set, nullptr);
        MailRecord first = Identified(row.firstId, row.firstUidl);
        MailRecord second = Identified(row.secondId, row.secondUidl);
        // This call is also what puts the first identifier into the set, so it has to run before
        // the second check. A record without a usable identifier, such as one with an empty uidl,
        // gives 0 here and leaves nothing to match.
        EXPECT_EQ(IsDuplicateRecord(set, &first, row.firstDerived), 0);
        EXPECT_EQ(IsDuplicateRecord(set, &second, row.secondDerived), row.duplicate);
        FreeDuplicateSet(set);
    }
}

TEST(IsDuplicateRecord, HoldsAsManyIdentifiersAsItHasRoomForAndNoMore)
{
    const int count = 100000;
    std::vector<std::string> ids;
    for (int i = 0; i < count; i++)
        ids.push_back("<" + std::to_string(i) + "@example.jp>");
    DuplicateSet *set = CreateDuplicateSet(count);
    ASSERT_NE(set, nullptr);
    // Round 0 enters all 100000 identifiers and must count no duplicate; round 1 asks for the same
    // ones again and must count 100000.
    for (int round = 0; round < 2; round++) {
        int duplicates = 0;
        for (const std::string &id : ids) {
            MailRecord record = Identified(id.c_str(), nullptr);
            duplicates += IsDuplicateRecord(set, &record, 0);
        }
        EXPECT_EQ(duplicates, round == 0 ? 0 : count) << "round " << round;
    }
    // The check never allocates: once the room is taken, a new identifier is not, and is no
    // duplicate, until room is made for it.
    std::vector<std::string> more;
    // The loop has no condition of its own: it ends at the first identifier the set refuses, since
    // a set may have some room beyond what it was made for.
    for (int i = 0;; i++) {
        more.push_back("<more" + std::to_string(i) + "@example.jp>");
        MailRecord record = Identified(more.back().c_str(), nullptr);
        // One answer of 0 cannot tell "taken in" from "refused", so the same record is asked
        // twice. An identifier that was taken in gives 0, then 1; a refused one gives 0 both
        // times.
        if (IsDuplicateRecord(set, &record, 0) == 0 && IsDuplicateRecord(set, &record, 0) == 0)
            break;
        // Bounds the search, so a set that never fills fails the test instead of looping without
        // end.
        ASSERT_LT(i, count) << "the set took more than twice what it was made for";
    }
    // The last string added is the refused one. Nothing is added to the vector after this, so the
    // pointer stays valid to the end of the test.
    MailRecord refused = Identified(more.back().c_str(), nullptr);
    // The first allocation from here on fails, and so does every later one until the faults are
    // cleared.
    OsInjectFault(OsFaultAlloc, 1, 1);
    EXPECT_EQ(ReserveDuplicateRoom(set, 1), 0);
    OsClearFaults();
    EXPECT_EQ(IsDuplicateRecord(set, &refused, 0), 0) << "a failed reserve leaves the set full";
    ASSERT_EQ(ReserveDuplicateRoom(set, 1), 1);
    // With room made, the same record now goes from 0 to 1: this check takes it in and the next
    // one finds it.
    EXPECT_EQ(IsDuplicateRecord(set, &refused, 0), 0);
    EXPECT_EQ(IsDuplicateRecord(set, &refused, 0), 1);
    // Making room must carry the old entries over, so every identifier from the first fill is
    // looked up again.
    for (const std::string &id : ids) {
        MailRecord record = Identified(id.c_str(), nullptr);
        ASSERT_EQ(IsDuplicateRecord(set, &record, 0), 1) << id << " lost in the move";
    }
    FreeDuplicateSet(set);

    EXPECT_EQ(CreateDuplicateSet(-1), nullptr);
    // A null set answers 0 even for a record with an identifier. The record is still usable after
    // the set is freed, because its string belongs to the vector.
    EXPECT_EQ(IsDuplicateRecord(nullptr, &refused, 0), 0);
}

TEST(KeepRecordIdentifier, KeepsACopyAndGrowsAsTheMailboxRuns)
{
    // A set made for one new message keeps every loaded record's identifier, each record gone
    // as soon as it is kept (as an append frees each after writing it).
    DuplicateSet *set = CreateDuplicateSet(1);
    ASSERT_NE(set, nullptr);
    const int loaded = 5000;
    for (int i = 0; i < loaded; i++) {
        std::string id = "<" + std::to_string(i) + "@example.jp>";
        std::string uidl = "u" + std::to_string(i);
        MailRecord record = Identified(i % 2 ? id.c_str() : "", i % 2 ? nullptr : uidl.c_str());
        // No room is reserved before this call: keeping an identifier grows the set itself, here
        // from room for one to 5000 entries, and returns 0 only when it fails.
        ASSERT_EQ(KeepRecordIdentifier(set, &record), 1) << i;
        // The strings the record held are overwritten: the set must not point into them.
        id.assign(id.size(), 'x');
        uidl.assign(uidl.size(), 'x');
    }
    MailRecord none = Identified(nullptr, nullptr);
    EXPECT_EQ(KeepRecordIdentifier(set, &none), 1) << "no identifier: nothing to keep";
    // Checks do not grow the set as keeping does, so room for the three records below is made
    // first.
    ASSERT_EQ(ReserveDuplicateRoom(set, 3), 1);
    MailRecord oddOne = Identified("<7@example.jp>", nullptr);
    MailRecord evenOne = Identified("", "u8");
    MailRecord newOne = Identified("<new@example.jp>", nullptr);
    EXPECT_EQ(IsDuplicateRecord(set, &oddOne, 0), 1);
    EXPECT_EQ(IsDuplicateRecord(set, &evenOne, 0), 1);
    EXPECT_EQ(IsDuplicateRecord(set, &newOne, 0), 0);
    EXPECT_EQ(IsDuplicateRecord(set, &newOne, 0), 1);

    FreeDuplicateSet(set);

    // Memory running out, for the larger table or for the copy, leaves the set as it was. A
    // set made for none has room for 8; the ninth identifier needs a larger table, and one this
    // long a block of its own.
    std::string longId = "<" + std::string(70000, 'l') + "@example.jp>";
    MailRecord ninth = Identified(longId.c_str(), nullptr);
    // Failing allocation 1 or 2 must make the keep fail. With nth at 3 the fault lies beyond the
    // two allocations needed, so the keep succeeds.
    for (long nth = 1; nth <= 3; nth++) {
        SCOPED_TRACE(nth);
        DuplicateSet *small = CreateDuplicateSet(0);
        ASSERT_NE(small, nullptr);
        std::vector<std::string> eight;
        for (int i = 0; i < 8; i++) {
            eight.push_back("<" + std::to_string(i) + "@example.jp>");
            MailRecord record = Identified(eight.back().c_str(), nullptr);
            ASSERT_EQ(KeepRecordIdentifier(small, &record), 1);
        }
        // Counted after the eight are in and before the fault is set, so a difference can only
        // come from the ninth.
        long before = OsLiveBlocks();
        OsInjectFault(OsFaultAlloc, nth, 1);
        int kept = KeepRecordIdentifier(small, &ninth);
        // Cleared before anything else is asked of the set, because the reserve below has to
        // allocate.
        OsClearFaults();
        if (nth <= 2) {
            EXPECT_EQ(kept, 0);
            EXPECT_EQ(OsLiveBlocks(), before);
            ASSERT_EQ(ReserveDuplicateRoom(small, 1), 1);
            // Asked only once, since this check itself takes the identifier in and a second would
            // answer 1.
            EXPECT_EQ(IsDuplicateRecord(small, &ninth, 0), 0) << "not kept, so not seen";
        } else {
            EXPECT_EQ(kept, 1) << "two allocations are all it takes";
            ASSERT_EQ(ReserveDuplicateRoom(small, 1), 1);
            EXPECT_EQ(IsDuplicateRecord(small, &ninth, 0), 1);
        }
        // Whether the ninth was kept or not, the first eight must still be found, so neither a
        // failed nor a completed growth may lose an entry.
        for (const std::string &id : eight) {
            MailRecord record = Identified(id.c_str(), nullptr);
            EXPECT_EQ(IsDuplicateRecord(small, &record, 0), 1) << id;
        }
        FreeDuplicateSet(small);
    }
}
