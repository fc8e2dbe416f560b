// Duplicates for an append: one open-addressing hash table of the identifiers seen so far.
#include "convert/duplicates.h"

#include <string.h>

#include "mailbox/mail_record.h"
#include "platform/platform.h"

// A Message-Id, an X-UIDL and a Date "." From are different names for a message: "<1@x>" as
// the one does not equal "<1@x>" as another.
enum IdentifierKind { KindMessageId = 1, KindUidl = 2, KindDerived = 3 };

struct IdentifierSlot {
    const char *text; // null: the slot is free
    unsigned int hash;
    int kind;
};

struct DuplicateSet {
    IdentifierSlot *slots;
    unsigned int mask; // slot count - 1; the count is a power of two
    int room;          // identifiers it may still take (half the slots at most)
};

DuplicateSet *CreateDuplicateSet(int records)
{
    if (records < 0)
        return 0;
    // At least twice as many slots as identifiers keeps the probes short.
    unsigned long long count = 16;
    while (count < 2ull * (unsigned long long)records)
        count *= 2;
    unsigned long long bytes = count * sizeof(IdentifierSlot);
    if (bytes > 0x7FFFFFFFull)
        return 0;
    DuplicateSet *set = (DuplicateSet *)OsAlloc((long)sizeof *set);
    IdentifierSlot *slots = (IdentifierSlot *)OsAlloc((long)bytes);
    if (!set || !slots) {
        OsFree(set);
        OsFree(slots);
        return 0;
    }
    set->slots = slots;
    set->mask = (unsigned int)(count - 1);
    set->room = records;
    return set;
}

void FreeDuplicateSet(DuplicateSet *set)
{
    if (!set)
        return;
    OsFree(set->slots);
    OsFree(set);
}

static int IsBracketed(const char *text)
{
    if (text[0] != '<')
        return 0;
    const char *close = strchr(text, '>');
    return close && close[1] == 0;
}

// Whether an identifier made up from a message's Date and From ("Date.From", as written in the
// message) had both parts: one that starts or ends with the "." (or is nothing else) lacked
// one, and a lone Date or From tells messages apart too poorly to count.
static int HasBothParts(const char *derived)
{
    size_t length = strlen(derived);
    return length >= 3 && derived[0] != '.' && derived[length - 1] != '.' &&
           strchr(derived, '.') != 0;
}

// The identifier that counts for the record, or null; its kind in *kindOut.
static const char *IdentifierOf(const MailRecord *record, int derivedId, int *kindOut)
{
    const char *id = record->messageId;
    const char *uidl = record->uidl;
    if (!derivedId && id && IsBracketed(id) && !(uidl && strcmp(id, uidl) == 0)) {
        *kindOut = KindMessageId;
        return id;
    }
    if (uidl && uidl[0]) {
        *kindOut = KindUidl;
        return uidl;
    }
    // The importer's messageId of a message with neither, or a loaded record's that is not
    // bracketed (the one the importer made when the mailbox was written).
    if (id && (derivedId || !IsBracketed(id)) && HasBothParts(id)) {
        *kindOut = KindDerived;
        return id;
    }
    return 0;
}

// FNV-1a over the kind and the identifier's bytes.
static unsigned int HashIdentifier(const char *text, int kind)
{
    unsigned int hash = 2166136261u;
    hash = (hash ^ (unsigned int)kind) * 16777619u;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++)
        hash = (hash ^ *p) * 16777619u;
    return hash;
}

int IsDuplicateRecord(DuplicateSet *set, const MailRecord *record, int derivedId)
{
    if (!set || !record)
        return 0;
    int kind = 0;
    const char *text = IdentifierOf(record, derivedId, &kind);
    if (!text)
        return 0;
    unsigned int hash = HashIdentifier(text, kind);
    for (unsigned int i = hash & set->mask;; i = (i + 1) & set->mask) {
        IdentifierSlot *slot = &set->slots[i];
        if (!slot->text) {
            if (set->room <= 0)
                return 0;
            slot->text = text;
            slot->hash = hash;
            slot->kind = kind;
            set->room--;
            return 0;
        }
        if (slot->hash == hash && slot->kind == kind && strcmp(slot->text, text) == 0)
            return 1;
    }
}
