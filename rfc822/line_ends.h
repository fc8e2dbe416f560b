// Line ends of message files copied from other systems. The mailbox format and its reader
// know only CR LF, so a message file with bare LF line ends is given CR LF ones before it is
// imported; a file that already uses CR LF throughout is imported byte for byte.
#ifndef RAVELIN_RFC822_LINE_ENDS_H
#define RAVELIN_RFC822_LINE_ENDS_H

// Returns 1 when the `length` bytes at `text` hold a line feed that does not follow a
// carriage return, else 0.
int HasBareLineFeed(const char *text, long length);

// Returns a new block (free with OsFree) holding the `length` bytes at `text` with a carriage
// return put before every bare line feed, followed by a NUL; stores the new length in
// *lengthOut. Every other byte, a lone carriage return and a NUL included, is kept as it
// stands. Returns null when memory runs out or the result would not fit a block.
char *MakeCrLfLineEnds(const char *text, long length, long *lengthOut);

#endif
