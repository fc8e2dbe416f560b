// The size of a message or mailbox file, as the importer and the mailbox reader both ask it.
#ifndef RAVELIN_RFC822_MESSAGE_FILE_H
#define RAVELIN_RFC822_MESSAGE_FILE_H

// Returns the size of the file at `path` as a signed 32-bit number (the low 32 bits of its
// size, so a file of 2 GiB or more reads as negative or wrapped), or -1 when there is no such
// file or the path names a directory.
int QueryFileSize(const char *path);

#endif
