// Shared helpers of the mailbox suites: building records, formatting them, and describing a
// loaded list compactly enough for table rows.
#ifndef RAVELIN_TESTS_MAILBOX_MAILBOX_TEST_SUPPORT_H
#define RAVELIN_TESTS_MAILBOX_MAILBOX_TEST_SUPPORT_H

#include <string>

#include "mailbox/mail_record.h"
#include "mailbox/mailbox_reader.h"

// A zero-filled record from the platform heap (free with FreeMailRecord).
MailRecord *NewRecord();

// Replaces an owned string field with a heap copy of `value` (null leaves it null).
void SetField(char **field, const char *value);

// The record in the mailbox format; fails the test when MeasureMailRecord disagrees with the
// bytes FormatMailRecord writes or with the position it returns.
std::string FormatRecord(const MailRecord *record);

// Every field of the record on one line: numbers, then each non-null string as name=value
// with CR, LF and tab shown as \r, \n and \t.
std::string DescribeRecord(const MailRecord *record);

// Loads `text`, a whole mailbox file, into the empty `list` through a stream over a heap copy
// of exactly its size (no NUL after it, so a read past its end is caught), as LoadMailbox loads
// a file. Returns MailboxLoaded or why not; fills *problemOut when non-null.
int LoadMailboxBytes(MailList *list, const std::string &text, MailboxProblem *problemOut = 0);

// The slots of a list, one DescribeRecord per line ("null" for a null slot).
std::string DescribeList(const MailList *list);

#endif
