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

// Returns a new, empty set with room for the identifiers of `records` records (it never
// grows), or null when memory runs out (or `records` is negative). Free with
// FreeDuplicateSet.
DuplicateSet *CreateDuplicateSet(int records);

// Frees the set. The records whose identifiers it holds are not touched. A null set is
// ignored.
void FreeDuplicateSet(DuplicateSet *set);

// Returns 1 when `set` already holds the identifier of `record`: the record is a duplicate of
// one checked before. Otherwise returns 0 and adds the identifier, when the record has one
// that counts: its messageId when that is bracketed (starts with "<", and its first ">" is
// its last character) and differs from its uidl, else its uidl when that is not empty; a
// messageId equal to the uidl counts as the uidl, as the importer writes it for a message with
// no Message-Id; else a messageId that is not bracketed (a loaded record's, made from Date and
// From when the mailbox was written), or with `derivedId` 1 (the importer made the record's
// messageId from the message's Date and From) the messageId, when it has both parts: it
// neither starts nor ends with the "." between them. The set keeps pointers to the record's
// strings: the record must outlive the set, or be checked no more. A record with no identifier
// that counts, a null record and a set that is full (more records than it was made for) give
// 0.
int IsDuplicateRecord(DuplicateSet *set, const MailRecord *record, int derivedId);

#endif
