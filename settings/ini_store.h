// The settings-file engine: a whole settings file (section headers in square brackets, key
// lines "key=value", '#' comment lines) held in one process-wide store, read in one read and
// written back in one step. Comments and the order of sections and entries survive a load and
// a write; the text is normalised on the way (CR LF line ends, trimmed names and keys, one
// empty line after each section).
#ifndef RAVELIN_SETTINGS_INI_STORE_H
#define RAVELIN_SETTINGS_INI_STORE_H

enum {
    IniNameSize = 256, // a section name, key or comment line: at most 255 characters and a NUL
    IniGrowth = 10     // arrays start at this many records and grow by half when full
};

// One line under a section: a key line (key, '=', value) or a comment line.
struct IniEntry {
    char key[IniNameSize]; // trimmed key, or the whole comment line; empty: a removed entry
    int hash;              // IniHash of key; 0 for comment entries
    char *value;           // owned heap copy of the value text; may be null once cleared
    int isComment;         // 1 for a comment line, 0 for a key line
};

// A section: its header name and its entries in file order.
struct IniSection {
    char name[IniNameSize]; // trimmed name; empty for section 0
    int hash;               // IniHash of name; 0 for section 0
    IniEntry *entries;      // owned array; null while the section has no entries
    int count;
    int capacity;
};

// The store. Section 0 is the unnamed top section that holds the lines before the first
// header, so a store always has at least one section.
struct IniStore {
    IniSection *sections; // owned array; null while no store exists
    int count;
    int capacity;
    int byteOrderMark; // 1 when the file began with a UTF-8 byte order mark, written back first
    int partial;       // 1 when a NUL at a line start ended the text before the file's end: the
                       // store lacks the rest, and writing it over that file would lose it
};

// The one store of the process. It exists only between a load (or the first IniSetValue) and
// the matching IniFree.
extern IniStore SettingsStore;

// Returns the hash of `text` used to speed up lookups: h starts at 0 and for each byte c (a
// signed 8-bit value, with only 'A'-'Z' folded to lower case) becomes 2 * h + c, wrapping in
// 32 bits. "abc" and "ABC" both give 683. A null text gives 0.
int IniHash(const char *text);

// Removes the leading and trailing spaces and tabs of `text` in place; a text of blanks
// becomes empty. A null text is allowed. Always returns 1.
int IniTrim(char *text);

// Reads the settings file at `path` whole (creating it empty when it does not exist) and
// builds the store from it. Must be called while no store exists. A UTF-8 byte order mark at
// the very start is passed over and noted in `byteOrderMark`. CR LF, LF and CR line ends are
// all accepted; a line "[name]" opens a section (only when ']' is its last byte); a line
// starting with '#' is a comment; any other line is a key line, split at its first '='. A NUL
// at the start of a line ends the text, and then `partial` is set: the NUL and the bytes after
// it are not in the store. Names, keys and comment lines longer than 255 characters are cut at
// 255 (never inside a double-byte character).
// Returns 1 when the store was built; 0 when the file cannot be opened or read, or memory runs
// out at any point, and then no store exists.
int IniLoad(const char *path);

// Appends an entry to section `section` (an index): its key trimmed and cut at 255 characters,
// a heap copy of `value`, and the comment flag. Returns 1, or 0 when the section index is not
// in use, the key is null or empty, the value is null, memory runs out, or the entry could not
// be written so that a load reads it back: a key or value holding a CR or LF, a key holding
// '=', or a comment that does not begin with '#'.
int IniAddEntry(int section, const char *key, const char *value, int isComment);

// Returns the index of the first section whose name equals `name` ignoring case, or -1 when
// there is none, no store exists or the name is null or empty. The name is not trimmed;
// section 0 is never found.
int IniFindSection(const char *name);

// Returns the index of the first key entry (comments are passed over) of section `section`
// whose key equals `key` ignoring case, or -1 when there is none, the section has no entries,
// the index is not in use or the key is null or empty.
int IniFindEntry(int section, const char *key);

// Changes the store, creating an empty one when none exists; the section is appended at the
// end when it is missing. A null `key` removes every entry of the section. Otherwise the first
// entry of that key gets a copy of `value` in place (its key keeps its spelling), or a new
// entry is appended at the end of the section. A null `value` removes the found entry (it is
// no longer found or written) and makes the call fail for a missing key.
// Returns 1 on success; 0 when the section name is null or empty, when `value` is null for a
// missing key, when a name, key or value is one IniAddSection or IniAddEntry refuses (a line
// break, a key holding '='; a found entry then keeps its value), or when memory runs out (a
// found entry is then left without a value).
int IniSetValue(const char *section, const char *key, const char *value);

// Writes the whole store to `path`, replacing the file in one step: the byte order mark when
// the loaded file had one, then every section that has entries, its header "[name]" (not for
// section 0), its entries that are not removed as "key=value" or the comment line, and one
// empty line; all lines end in CR LF. A section without entries writes nothing. Every line
// loads back as what it was written from: a key line whose key begins with '[' or '#' (or,
// first in the file, with the bytes of a byte order mark) is written after one blank, which
// the load trims, and a section whose name is empty gets the header "[ ]".
// Returns 1 when the file holds exactly that text; 0 when no store exists, memory runs out or
// the file cannot be replaced (read-only, held open by another program, ...), and then the old
// file is untouched.
int IniWrite(const char *path);

// Releases the store and everything it owns; afterwards no store exists. Returns 0 (also when
// there was no store).
int IniFree(void);

#endif
