// The plug-in's two commands in the host's folder menu: convert the selected messages into
// the nPOP mailbox file (replacing it), or append them behind the records it already holds.
#ifndef RAVELIN_PLUGIN_COMMANDS_H
#define RAVELIN_PLUGIN_COMMANDS_H

#include <windows.h>

// Appends a separator, the convert item and the append item at the end of `menu`, each
// command registered with the host (parameter 0 converts, 1 appends). Returns the result of
// the last insertion, non-zero when it succeeded. Nothing is remembered: every call registers
// two more callbacks and appends three more items.
int AddConversionMenuItems(HMENU menu);

// The command callback the host calls with the folder view's handle and the registered
// parameter (0 convert, anything else append). Shows the wait cursor while it works (the
// host's cursor is put back before each box), with every box owned by the window active on
// the host's thread when the command began, or by none. Gathers the selected entries' names
// and message paths, in the host's order; with nothing selected it writes nothing and says
// so. When nPOP's main window is open it asks first whether to go on (No, the default,
// writes nothing and says nothing more). Then it runs the one conversion
// (convert/conversion.h) with the plug-in's policies: a message file is imported byte for
// byte; when memory runs out part-way the records imported so far are still written; an
// append that finds duplicates asks once whether to leave them out (Yes, the default);
// another conversion holding the mailbox is waited for five seconds. An entry whose path
// would not fit 260 bytes counts as a message that could not be read. Ends with one box that
// tells the outcome (plugin/report_box.h). Always returns 0.
int WINAPI RunConversionCommand(void *folder, int parameter);

#endif
