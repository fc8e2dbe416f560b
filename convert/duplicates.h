// Duplicates for an append: which records are the same message as one the mailbox already
// holds, or one earlier in the same selection. A message is known by its bracketed Message-Id,
// or, when it has none, by its X-UIDL, or, when it has neither, by the identifier made up from
// its Date and From when it has both (a lone Date or From tells messages apart too poorly to
// count). The set keeps every identifier seen in one hash table, so checking n records takes
// time linear in n.
#ifndef RAVELIN_CONVERT_DUPLICATES_H
#define RAVELIN_CONVERT_DUPLICATES_H

struct MailRecord;
struct DuplicateSet;

// Returns a new, empty set with room for the identifiers of `records` records, or null when
// memory runs out (or `records` is negative). It grows as KeepRecordIdentifier and
// ReserveDuplicateRoom need it to. Free with FreeDuplicateSet.
DuplicateSet *CreateDuplicateSet(int records);

// Frees the set and its copies of the identifiers kept. The records it checked are not
// touched. A null set is ignored.
void FreeDuplicateSet(DuplicateSet *set);

// Adds a copy of the identifier of `record` (the one IsDuplicateRecord would take, with
// `derivedId` 0: a record loaded from the mailbox) to the set, growing it as needed; the record
// may go once this returns. One the set holds already is not added again. Returns 1, or 0 when
// memory runs out (the set is then as it was).
int KeepRecordIdentifier(DuplicateSet *set, const MailRecord *record);

// Makes room for `records` more identifiers, so that that many calls of IsDuplicateRecord
// allocate nothing. Returns 1, or 0 when memory runs out (the set is then as it was).
int ReserveDuplicateRoom(DuplicateSet *set, int records);

// Returns 1 when `set` already holds the identifier of `record`: the record is a duplicate of
// one checked before. Otherwise returns 0 and adds the identifier, when the record has one
// that counts: its messageId when that is bracketed (starts with "<", and its first ">" is
// its last character) and differs from its uidl, else its uidl when that is not empty; a
// messageId equal to the uidl counts as the uidl, as the importer writes it for a message with
// no Message-Id; else a messageId that is not bracketed (a loaded record's, made from Date and
// From when the mailbox was written), or with `derivedId` 1 (the importer made the record's
// messageId from the message's Date and From) the messageId, when it has both parts: it
// neither starts nor ends with the "." between them. Never allocates: the set keeps pointers to
// the record's strings (the record must outlive the set, or be checked no more), and takes no
// more identifiers than it has room for (CreateDuplicateSet, ReserveDuplicateRoom). A record
// with no identifier that counts, a null record and a set that is full give 0.
int IsDuplicateRecord(DuplicateSet *set, const MailRecord *record, int derivedId);

#endif
