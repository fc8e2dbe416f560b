// Why a mailbox did not load: the reasons alone, for the conversion's report to pass on to the
// fronts without the reader itself.
#ifndef RAVELIN_MAILBOX_MAILBOX_LOAD_REASON_H
#define RAVELIN_MAILBOX_MAILBOX_LOAD_REASON_H

// What a load came to: MailboxLoaded, or why the file's records are not in the list, for the
// front that tells the user.
enum MailboxLoadReason {
    MailboxLoaded,      // loaded whole; also a missing file, a directory and an empty file
    MailboxUnreadable,  // it cannot be opened (another program holds it open, no access) or
                        // mapped
    MailboxTooLarge,    // larger than LargestMailboxSize (2 GiB less 2 bytes)
    MailboxHasNul,      // it holds a NUL byte, which ends the text: what follows would be lost
    MailboxOutOfMemory, // memory ran out for the slot array, a record or a body
    MailboxNotAMailbox, // a line of it would not come back as it stands when its records are
                        // written back (text that is no header line, a line the reader drops)
    MailboxLineEnds     // its lines end in LF or CR alone, not CR LF as nPOP's do
};

#endif
