// The stand-in host's program: it loads Ravelin.dll as AL-Mail32 does and drives it from a
// short line-based script, printing one line per result for the tests and the demo.
//
//   ravelin_host [-t seconds] <script file>     (a file name of "-" reads standard input)
//   ravelin_host [-t seconds] -c <line>...      (each argument is one line)
//
// Script lines ("#" starts a comment line):
//   load <dll path>          LoadLibrary with the message box watch: "load ok" | "load failed"
//   unload                   FreeLibrary: "unload ok"
//   name                     "name [<APCGetPlugName text>]"
//   startup | cleanup        APCStartUp(0) | APCCleanUp(): "call <export> result=<n> popped=<n>"
//   call <export> <arg>...   any export with up to four arguments (integers, "owner" or
//                            "menu"): "call <export> result=<n> popped=<argument bytes removed>"
//   menu <kind> [<n>]        APCFolderInitMenu on the current menu, or on a new one of n items
//                            ("item k", ids 100 + k): "menu kind=<k> result=<n> items=<count>"
//                            then "item <pos> separator" | "item <pos> id=<id> len=<n> [text]"
//   mailbox <text>           the text APAGetMailbox returns
//   select <entry>...        the entries APAFolderGetSelectEntry walks (none: empty selection)
//   select-file <path>       the same, the entries read from a file (blanks or line ends
//                            between them), for selections longer than a script line
//   run <parameter> [<answer>...]
//                            calls the latest callback registered with that parameter, with the
//                            I-beam cursor set, while the watcher reports each message box
//                            ("messagebox ...", window_watch.h) and answers it: the answers
//                            (ok, cancel, yes, no) in turn, then each box's default button:
//                            "run param=<p> id=<id> result=<n> mailbox-calls=<n> select-calls=<n>
//                             wrong-folder=<n>", then "cursor before=<c> during=<c> after=<c>"
//                            (wait, arrow, ibeam, cross, appstarting, none, other; during: what
//                            the host's functions found set while the command called them,
//                            "mixed" when it changed between the calls)
//   show                     shows the host's window and makes it active: "show active=<0|1>"
//   npop-window open|close   a window of nPOP's main window class exists (or no longer):
//                            "npop-window open" | "npop-window closed"
//   setup | about            APCSetup | APCVersionInfo with the host window as owner, while the
//                            watcher performs the "> step" lines that follow (window_watch.h):
//                            "<setup|about> result=<n> popped=<n>"
// Registrations print "register param=<p> id=<id>"; a call of a host function the plug-in must
// not call prints "unexpected-call <name>". The exit status is 0 when every line ran, no step
// timed out and no unexpected call was made; 3 when the run's time limit (default 60 s) ran out.
#ifndef RAVELIN_TOOLS_HOST_MAIN_H
#define RAVELIN_TOOLS_HOST_MAIN_H
#endif
