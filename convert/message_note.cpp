/*
 * Two stateless tests sort note kinds; only NoteOutOfMemory passes both.
 */
#include "convert/message_note.h"

int IsNotRead(int kind)
{
    // A kind not listed here, even one outside the enum, gives 0.
    switch (kind) {
    case NoteMissing:
    case NoteDirectory:
    case NotePathTooLong:
    case NoteTooLarge:
    case NoteReadFailed:
    case NoteOutOfMemory:
    case NoteNotRegular:
        return 1;
    default:
        return 0;
    }
}

int IsLeftShort(int kind)
{
    return kind == NoteOutOfMemory || kind == NoteIncomplete;
}
