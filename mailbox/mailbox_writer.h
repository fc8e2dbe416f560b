// The mailbox writer: a MailList becomes an nPOP mailbox file, built whole in memory and
// replacing the old file in one step.
#ifndef RAVELIN_MAILBOX_MAILBOX_WRITER_H
#define RAVELIN_MAILBOX_MAILBOX_WRITER_H

#include "mailbox/mail_record.h"

// Writes every non-null record of `list`, in list order, to the file at `path` in the mailbox
// format (mail_record.h), replacing any existing file; a list with utf8 set gets the UTF-8
// byte order mark (EF BB BF) first. An empty list writes a file of zero bytes. The file is
// built in one exactly-sized buffer and reaches the disk through a temporary file beside the
// target that is flushed and then moved over it, so a failure never loses the old file.
// Returns 1 on success; 0 when memory runs out, the file would reach 2 GiB, the target is a
// directory, read-only, hidden or system, another program holds it open (Windows), or any
// step of the replacement fails; the old file is then untouched and no temporary file is left.
int WriteMailbox(const char *path, const MailList *list);

#endif
