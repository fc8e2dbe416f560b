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
// parameter (0 convert, anything else append). Gathers the selected entries' message paths,
// in the host's order, and runs the one conversion on them (convert/conversion.h) with the
// plug-in's policies: a message file is imported byte for byte, and when memory runs out
// part-way the records imported so far are still written. An entry whose path would not fit
// 260 bytes counts as a message that could not be read. In append mode a mailbox that cannot
// be loaded ends the command with the file untouched. Always returns 0: failures are silent.
int WINAPI RunConversionCommand(void *folder, int parameter);

#endif
