// Which records are the same message: the identifiers that count, and the set over many.
#include "convert/duplicates.h"

#include <string>
#include <vector>

#include "mailbox/mail_record.h"
#include "tests/support/test_support.h"

namespace
{

// A record with only the two identifiers set (null for nullptr); the strings stay the
// caller's.
MailRecord Identified(const char *messageId, const char *uidl)
{
    MailRecord record = {};
    record.messageId = const_cast<char *>(messageId);
    record.uidl = const_cast<char *>(uidl);
    return record;
}

} // namespace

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
        DuplicateSet *set = CreateDuplicateSet(2);
        ASSERT_NE(set, nullptr);
        MailRecord first = Identified(row.firstId, row.firstUidl);
        MailRecord second = Identified(row.secondId, row.secondUidl);
        EXPECT_EQ(IsDuplicateRecord(set, &first, row.firstDerived), 0);
        EXPECT_EQ(IsDuplicateRecord(set, &second, row.secondDerived), row.duplicate);
        FreeDuplicateSet(set);
    }
}

TEST(IsDuplicateRecord, HoldsAsManyIdentifiersAsItWasMadeFor)
{
    const int count = 100000;
    std::vector<std::string> ids;
    for (int i = 0; i < count; i++)
        ids.push_back("<" + std::to_string(i) + "@example.jp>");
    DuplicateSet *set = CreateDuplicateSet(count);
    ASSERT_NE(set, nullptr);
    for (int round = 0; round < 2; round++) {
        int duplicates = 0;
        for (const std::string &id : ids) {
            MailRecord record = Identified(id.c_str(), nullptr);
            duplicates += IsDuplicateRecord(set, &record, 0);
        }
        EXPECT_EQ(duplicates, round == 0 ? 0 : count) << "round " << round;
    }
    // Full: a new identifier is not taken, and is no duplicate.
    MailRecord extra = Identified("<extra@example.jp>", nullptr);
    EXPECT_EQ(IsDuplicateRecord(set, &extra, 0), 0);
    EXPECT_EQ(IsDuplicateRecord(set, &extra, 0), 0);
    FreeDuplicateSet(set);

    EXPECT_EQ(CreateDuplicateSet(-1), nullptr);
    EXPECT_EQ(IsDuplicateRecord(nullptr, &extra, 0), 0);
}
