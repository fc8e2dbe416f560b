// The module's name and version, shared by the resource script and the code. The plug-in name
// says 1.02 while the version resource says 1.2.0.5: both are what the host has always shown.
#ifndef RAVELIN_COMMON_VERSION_H
#define RAVELIN_COMMON_VERSION_H

#define RAVELIN_PLUGIN_NAME "Ravelin Ver.1.02"
#define RAVELIN_ABOUT_TEXT  "Ravelin Version 1.02"

#define RAVELIN_VERSION_MAJOR 1
#define RAVELIN_VERSION_MINOR 2
#define RAVELIN_VERSION_PATCH 0
#define RAVELIN_VERSION_BUILD 5
#define RAVELIN_VERSION_TEXT  "1, 2, 0, 5"

#define RAVELIN_COMPANY_NAME "Ravelin Project"
#define RAVELIN_COPYRIGHT    "Copyright (C) 2026 Ravelin Project"

#endif
