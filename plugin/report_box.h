// What the plug-in tells its user: the texts of the message boxes its two commands show (the
// outcome after each command, and the two questions it may ask before writing), built from the
// conversion's report. Kept free of windows.h, so a native test reads the same bytes as the
// DLL shows; the plug-in's build makes them Shift_JIS.
#ifndef RAVELIN_PLUGIN_REPORT_BOX_H
#define RAVELIN_PLUGIN_REPORT_BOX_H

#include "convert/conversion.h"

// The icons, as MessageBoxA's type takes them (MB_ICONERROR, MB_ICONWARNING,
// MB_ICONINFORMATION).
enum ReportIcon {
    ReportIconError = 0x10,      // nothing was written
    ReportIconWarning = 0x30,    // written, but some messages are missing, left out or short
    ReportIconInformation = 0x40 // written, every message as it was
};

// Room for any report text: the mailbox path, a few entry names and the system's reasons.
enum { ReportTextSize = 8192 };

// The caption of every box the commands show.
extern const char ReportCaption[];

// Said, with ReportIconError, when a command finds nothing selected: nothing is written.
extern const char NothingSelectedText[];

// Asked (Yes / No, No the default) when nPOP runs while a command is about to write.
extern const char NpopRunningQuestion[];

// Writes into `out` (`size` bytes, the NUL included) the question an append asks when `count`
// of its messages are duplicates: Yes leaves them out, No appends them all. Returns the text's
// length; a text that does not fit is cut at a character's end.
int FormatDuplicatesQuestion(int count, char *out, int size);

// Writes into `out` (`size` bytes, the NUL included) the question convert asks before it
// replaces a mailbox at `mailboxPath` that holds `records` records with the `messages`
// selected: Yes replaces them, No (the default) writes nothing. Returns the text's length; a
// text that does not fit is cut at a character's end.
int FormatReplaceQuestion(const char *mailboxPath, int records, int messages, char *out, int size);

// Writes into `out` (`size` bytes, the NUL included; ReportTextSize holds any) the text of the
// box that ends a command (`command` a ConversionCommand) whose conversion filled `report`,
// writing `mailboxPath`. `entryNames` holds the host's names of the job's `entryCount`
// messages, in job order; a note's index picks its name. A text that does not fit is cut at a
// character's end. Returns the box's icon, a ReportIcon.
int FormatReportBox(int command, const ConversionReport *report, const char *mailboxPath,
                    const char *const *entryNames, int entryCount, char *out, int size);

#endif
