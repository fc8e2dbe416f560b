// Resource identifiers of the plug-in's icon and dialogs, shared by Ravelin.rc and the dialog
// procedures.
#ifndef RAVELIN_PLUGIN_RESOURCE_H
#define RAVELIN_PLUGIN_RESOURCE_H

#define IDI_PLUGIN       1
#define IDD_ABOUT        100
#define IDD_OPTIONS      101
#define IDC_MAILBOX_PATH 1000
#define IDC_BROWSE       1001

#endif
