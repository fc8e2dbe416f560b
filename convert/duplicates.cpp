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

// The copies KeepRecordIdentifier makes live in blocks of the set's own, chained.
struct IdentifierBlock {
    IdentifierBlock *next;
    long used;
    long size;
    char bytes[1]; // `size` bytes
};

enum { IdentifierBlockSize = 64 * 1024 };

struct DuplicateSet {
    IdentifierSlot *slots;
    unsigned int mask; // slot count - 1; the count is a power of two
    int held;          // identifiers it holds
    int room;          // identifiers it may still take: half the slots at most, less `held`
    IdentifierBlock *copies;
};

// The slot count for `identifiers` identifiers: a power of two at least twice as many (which
// keeps the probes short), or 0 when the table would not fit in a block of the heap.
static unsigned long long SlotCountFor(long long identifiers)
{
    unsigned long long count = 16;
    while (count < 2ull * (unsigned long long)identifiers)
        count *= 2;
    return count * sizeof(IdentifierSlot) > 0x7FFFFFFFull ? 0 : count;
}

// Puts an identifier in the first free slot of its probe sequence in `slots` (`mask` + 1 of
// them), or finds it there. Returns the slot.
static IdentifierSlot *ProbeSlot(IdentifierSlot *slots, unsigned int mask, const char *text,
                                 unsigned int hash, int kind)
{
    for (unsigned int i = hash & mask;; i = (i + 1) & mask) {
        IdentifierSlot *slot = &slots[i];
        if (!slot->text ||
            (slot->hash == hash && slot->kind == kind && strcmp(slot->text, text) == 0))
            return slot;
    }
}

// Gives the table room for `more` identifiers beyond those it holds. Returns 0 when memory
// runs out (the table is then as it was).
static int MakeRoom(DuplicateSet *set, int more)
{
    if (set->room >= more)
        return 1;
    unsigned long long oldCount = (unsigned long long)set->mask + 1;
    unsigned long long count = SlotCountFor((long long)set->held + more);
    if (count == 0)
        return 0;
    IdentifierSlot *slots = (IdentifierSlot *)OsAlloc((long)(count * sizeof(IdentifierSlot)));
    if (!slots)
        return 0;
    unsigned int mask = (unsigned int)(count - 1);
    for (unsigned long long i = 0; i < oldCount; i++) {
        const IdentifierSlot *old = &set->slots[i];
        if (old->text)
            *ProbeSlot(slots, mask, old->text, old->hash, old->kind) = *old;
    }
    OsFree(set->slots);
    set->slots = slots;
    set->mask = mask;
    set->room = (int)(count / 2) - set->held;
    return 1;
}

DuplicateSet *CreateDuplicateSet(int records)
{
    if (records < 0)
        return 0;
    unsigned long long count = SlotCountFor(records);
    if (count == 0)
        return 0;
    DuplicateSet *set = (DuplicateSet *)OsAlloc((long)sizeof *set);
    IdentifierSlot *slots = (IdentifierSlot *)OsAlloc((long)(count * sizeof(IdentifierSlot)));
    if (!set || !slots) {
        OsFree(set);
        OsFree(slots);
        return 0;
    }
    set->slots = slots;
    set->mask = (unsigned int)(count - 1);
    set->room = (int)(count / 2);
    return set;
}

void FreeDuplicateSet(DuplicateSet *set)
{
    if (!set)
        return;
    while (set->copies) {
        IdentifierBlock *next = set->copies->next;
        OsFree(set->copies);
        set->copies = next;
    }
    OsFree(set->slots);
    OsFree(set);
}

int ReserveDuplicateRoom(DuplicateSet *set, int records)
{
    return records >= 0 && MakeRoom(set, records);
}

// A copy of `text` in the set's own blocks, or null when memory runs out.
static const char *CopyIdentifier(DuplicateSet *set, const char *text)
{
    long length = (long)strlen(text) + 1;
    IdentifierBlock *block = set->copies;
    if (!block || block->size - block->used < length) {
        long size = length > (long)IdentifierBlockSize ? length : (long)IdentifierBlockSize;
        block = (IdentifierBlock *)OsAllocUninit((long)sizeof(IdentifierBlock) + size);
        if (!block)
            return 0;
        block->next = set->copies;
        block->used = 0;
        block->size = size;
        set->copies = block;
    }
    char *copy = block->bytes + block->used;
    memcpy(copy, text, (size_t)length);
    block->used += length;
    return copy;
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

// Puts an identifier in a free slot of the table, which has room for it.
static void FillSlot(DuplicateSet *set, IdentifierSlot *slot, const char *text, unsigned int hash,
                     int kind)
{
    slot->text = text;
    slot->hash = hash;
    slot->kind = kind;
    set->held++;
    set->room--;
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
    IdentifierSlot *slot = ProbeSlot(set->slots, set->mask, text, hash, kind);
    if (slot->text)
        return 1;
    if (set->room <= 0)
        return 0;
    FillSlot(set, slot, text, hash, kind);
    return 0;
}

int KeepRecordIdentifier(DuplicateSet *set, const MailRecord *record)
{
    int kind = 0;
    const char *text = IdentifierOf(record, 0, &kind);
    if (!text)
        return 1;
    if (!MakeRoom(set, 1))
        return 0;
    unsigned int hash = HashIdentifier(text, kind);
    IdentifierSlot *slot = ProbeSlot(set->slots, set->mask, text, hash, kind);
    if (slot->text)
        return 1;
    const char *copy = CopyIdentifier(set, text);
    if (!copy)
        return 0;
    FillSlot(set, slot, copy, hash, kind);
    return 1;
}
