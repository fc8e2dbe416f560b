// Names as the CLI shows them, with their control characters written out.
#include "cli/shown_name.h"

#include <string.h>

// EscapeControls returns the caller's own pointer when a name has no control byte; otherwise it
// builds the escaped copy in the next buffer of a static ring. The fifth such call overwrites the
// first copy, and the unlocked ring serves one thread at a time.
enum { ShownNameSize = 16384, ShownNames = 4 };

static char Shown[ShownNames][ShownNameSize];
static int NextShown;

static int IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

const char *EscapeControls(const char *name)
{
    if (!name)
        return "";
    const char *p = name;
    // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
    // controls.
    while (*p && !IsControl((unsigned char)*p))
        p++;
    if (!*p)
        return name;
    static const char Hex[] = "0123456789ABCDEF";
    char *out = Shown[NextShown];
    NextShown = (NextShown + 1) % ShownNames;
    size_t used = 0;
    for (p = name; *p; p++) {
        unsigned char c = (unsigned char)*p;
        char piece[4] = {(char)c, 0, 0, 0};
        size_t len = 1;
        if (c == '\t' || c == '\r' || c == '\n') {
            piece[0] = '\\';
            piece[1] = c == '\t' ? 't' : c == '\r' ? 'r' : 'n';
            len = 2;
        } else if (IsControl(c)) {
            piece[0] = '\\';
            piece[1] = 'x';
            piece[2] = Hex[c >> 4];
            piece[3] = Hex[c & 15];
            len = 4;
        }
        // Keeps 4 bytes free for "..." and its NUL: one plain byte still fits at used 16379, but
        // at 16380 the name is cut.
        if (used + len + 4 > ShownNameSize) {
            memcpy(out + used, "...", 4);
            return out;
        }
        for (size_t i = 0; i < len; i++)
            out[used + i] = piece[i];
        used += len;
    }
    out[used] = 0;
    return out;
}
