// The converter's help, version and usage texts.
#include "cli/help_text.h"

#include <stdio.h>

#include "common/version.h"
#include "cli/cli_os.h"
#include "cli/cli_text.h"

// Prints the command-line texts: the full help, the version line and the error for bad arguments.
// The help starts with the version line and the usage lines, and the usage error repeats those
// same lines, so a change to UsageText shows in both. UsageText is English in either language,
// while the text around it goes through Say and follows UserLanguage, which therefore has to be
// set before anything is printed here. The stream is the caller's choice, and none of these
// functions closes it or ends the program.
static const char UsageText[] = "usage: ravelin convert -o MAILBOX [OPTIONS] PATH...\n"
                                "       ravelin append -o MAILBOX [OPTIONS] PATH...\n"
                                "       ravelin migrate [OPTIONS] ALMAIL_DIR NPOP_DIR\n"
                                "       ravelin --help | --version\n";

// The help is written in several calls because one option's text depends on the platform. The
// calls must keep their order: the option list begins in the first long text and runs on through
// the --force, --jobs and last texts, so a new option goes into whichever piece holds its
// neighbours.
void PrintHelp(FILE *out)
{
    PrintVersion(out);
    // UsageText ends its own last line, so the newline after it makes an empty line before the
    // description, as the one in front does after the version.
    fprintf(out, "\n%s\n", UsageText);
    // Written with fputs, so a percent sign added to these texts would print as itself, with no
    // doubling. Option descriptions start after 25 columns, and the lines that continue them are
    // indented by 25 spaces to match. An option added to one language has to be added to the other
    // by hand, as nothing compares the two.
    fputs(Say("Converts AL-Mail32 message files (*.alm) into an nPOP mailbox file, exactly as\n"
              "the Ravelin plug-in's two menu commands do.\n"
              "\n"
              "commands:\n"
              "  convert   replace MAILBOX with one record for each message file\n"
              "  append    keep the records MAILBOX holds, then add one for each message file\n"
              "            whose message is not there yet (same Message-Id, or else X-UIDL,\n"
              "            or else Date and From)\n"
              "  migrate   make each folder of ALMAIL_DIR that holds message files an account\n"
              "            of the nPOP in NPOP_DIR (nPOP.ini, MailBox<j>.dat); an account of\n"
              "            the same name is appended to\n"
              "\n"
              "options:\n"
              "  -o, --output MAILBOX   the nPOP mailbox file to write (required; never an\n"
              "                         .alm file or one of the message files)\n"
              "  -r, --recursive        take the message files of subfolders too\n"
              "  -n, --dry-run          read and decode everything, say what would be written,\n"
              "                         write nothing\n"
              "      --report FILE      list in FILE, one line each, every message that could\n"
              "                         not be read, was left out or is incomplete, or whose\n"
              "                         header holds something left undecoded, and each one\n"
              "                         given a charset label or whose NUL bytes were replaced\n"
              "      --keep-duplicates  append: add the messages MAILBOX holds already too\n"
              "      --keep-going       when memory runs out for part of a message, write its\n"
              "                         incomplete record rather than nothing at all\n"
              "      --no-backup        do not keep the replaced mailbox as MAILBOX.bak\n"
              "      --utf8             write a new MAILBOX (convert; append onto a missing\n"
              "                         file) as UTF-8, as nPOP 1.2 does; a MAILBOX that holds\n"
              "                         anything keeps its kind\n",
              "AL-Mail32 のメールファイル (*.alm) を nPOP のメールボックスファイルに変換します。\n"
              "Ravelin プラグインの二つのメニューコマンドとまったく同じ結果になります。\n"
              "\n"
              "コマンド:\n"
              "  convert   MAILBOX を、メールファイル一つにつき一件のメールで置き換えます\n"
              "  append    MAILBOX のメールを残し、その後ろにメールを追加します。すでにある\n"
              "            メール (Message-Id、X-UIDL、Date と From のどれかが同じもの) は\n"
              "            追加しません\n"
              "  migrate   ALMAIL_DIR の中のメールファイルのあるフォルダを一つずつ、NPOP_DIR\n"
              "            の nPOP のアカウント (nPOP.ini、MailBox<j>.dat) にします。同じ名前の\n"
              "            アカウントがあれば、その後ろに追加します\n"
              "\n"
              "オプション:\n"
              "  -o, --output MAILBOX   書き込む nPOP のメールボックスファイル (必須。.alm\n"
              "                         ファイルや、変換するメールファイルは指定できません)\n"
              "  -r, --recursive        サブフォルダの中のメールファイルも変換します\n"
              "  -n, --dry-run          すべて読んで結果を表示しますが、何も書き込みません\n"
              "      --report FILE      読めなかったメール、追加しなかったメール、不完全な\n"
              "                         メール、ヘッダーに変換できない部分があったメール、\n"
              "                         文字コードを指定したメール、NUL バイトを置き換えた\n"
              "                         メールを、一件一行で FILE に書き出します\n"
              "      --keep-duplicates  append: すでにあるメールも追加します\n"
              "      --keep-going       メールの一部でメモリが足りなくなったとき、何も書かずに\n"
              "                         終わる代わりに、不完全なまま書き込みます\n"
              "      --no-backup        置き換える前のメールボックスを MAILBOX.bak として\n"
              "                         残しません\n"
              "      --utf8             新しく作る MAILBOX (convert、ない MAILBOX への append)\n"
              "                         を nPOP 1.2 と同じ UTF-8 で書きます。中身のある\n"
              "                         MAILBOX は元の文字コードのままです\n"),
          out);
    // DetectsNpop is a constant of the platform's own source: 1 on Windows, where --force also
    // overrides the check for a running nPOP, and 0 on POSIX, where IsNpopRunning answers 0 every
    // time and only the size limit is left to override. The limit of about 585 MB is written out
    // in all four texts, so a change to it has to be made in each.
    if (DetectsNpop)
        fputs(Say("      --force            run even while nPOP runs (nPOP rewrites its mailbox\n"
                  "                         files when it quits, which undoes the conversion),\n"
                  "                         and write a mailbox larger than nPOP can open\n"
                  "                         (about 585 MB)\n",
                  "      --force            nPOP が起動していても実行します (nPOP は終了するとき\n"
                  "                         にメールボックスファイルを書き直すので、変換した\n"
                  "                         内容は失われます)。nPOP で開けない大きさ (約585MB\n"
                  "                         を超えるもの) のメールボックスも書き込みます\n"),
              out);
    else
        fputs(Say("      --force            write a mailbox larger than nPOP can open (about\n"
                  "                         585 MB); there is no nPOP to look for here\n",
                  "      --force            nPOP で開けない大きさ (約585MB を超えるもの) の\n"
                  "                         メールボックスも書き込みます (ここでは nPOP が\n"
                  "                         起動しているかどうかは調べません)\n"),
              out);
    // The limits are plain words in the text, not taken from constants, so they must be kept in
    // step with the code that applies them. As described, 4 processors give 3 threads by default,
    // while 8 would give 7 and are held to 4.
    fputs(Say("  -j, --jobs N           read and decode on N threads (1 to 8; 1 does it all on\n"
              "                         one); by default one for each processor but one, at\n"
              "                         most 4\n",
              "  -j, --jobs N           N 個のスレッドでメールを読んで変換します (1 から 8。1 は\n"
              "                         一つのスレッドですべてを行います)。指定しなければ\n"
              "                         プロセッサの数より一つ少ない数 (4 まで) です\n"),
          out);
    // This piece finishes the option list before the empty line, then explains paths and exit
    // statuses. Scripts may rely on the statuses, and nothing here derives them from the code that
    // returns them, so a new or changed status must be entered in both languages. Status 3 covers
    // two cases, messages that are unread or incomplete and a report file that could not be
    // written.
    fputs(
        Say("  -q, --quiet            no summary line and no progress bar\n"
            "  -h, --help             show this help\n"
            "  -V, --version          show the version\n"
            "\n"
            "A PATH that is a folder stands for every *.alm file in it, in natural order (2\n"
            "before 10); with -r the message files of each subfolder follow, the subfolders\n"
            "in natural order too. A PATH that does not exist, or a folder without message\n"
            "files, is an error. A message file with bare LF line ends is read with CR LF\n"
            "ones. A message file that cannot be read gets no record, and a warning names\n"
            "it. The mailbox is written in one step: when that fails, or Ctrl-C stops it,\n"
            "the old file is left as it was. The file it replaces is kept beside it as\n"
            "MAILBOX.bak (the previous one replaced); when that cannot be made, nothing is\n"
            "written.\n"
            "\n"
            "exit status:\n"
            "  0    every message was converted\n"
            "  1    nothing was written (an error says why)\n"
            "  2    bad arguments\n"
            "  3    the mailbox was written, but some messages could not be read or are\n"
            "       incomplete (a warning names each), or the report file could not be\n"
            "       written (duplicates left out as asked are no failure: 0)\n"
            "  130  interrupted (Ctrl-C): nothing was written\n"
            "A dry run exits with the status the conversion would have had.\n",
            "  -q, --quiet            結果の表示も進み具合の表示もしません\n"
            "  -h, --help             この説明を表示します\n"
            "  -V, --version          バージョンを表示します\n"
            "\n"
            "PATH にフォルダを指定すると、その中の *.alm ファイルをすべて、自然な順番 (2 が\n"
            "10 より先) で変換します。-r を付けると、続けて各サブフォルダの中のメールファイル\n"
            "も (サブフォルダも自然な順番で) 変換します。存在しない PATH や、メールファイルの\n"
            "ないフォルダはエラーです。改行が LF だけのメールファイルは CR LF に直して読みます。\n"
            "読めないメールファイルは書き出さず、警告でその名前を表示します。\n"
            "メールボックスは一度に書き込みます。書き込みに失敗したときや Ctrl-C で中断した\n"
            "ときは、元のファイルがそのまま残ります。置き換える前のファイルは MAILBOX.bak\n"
            "として残します (前の .bak は置き換えます)。残せないときは何も書き込みません。\n"
            "\n"
            "終了コード:\n"
            "  0    すべてのメールを変換しました\n"
            "  1    何も書き込んでいません (エラーで理由を表示します)\n"
            "  2    引数の誤り\n"
            "  3    書き込みましたが、読めなかったメール、または不完全なメールがあります\n"
            "       (警告でそれぞれの名前を表示します)。レポートファイルを書き込めなかった\n"
            "       ときも 3 です (重複のため追加しなかっただけなら 0 です)\n"
            "  130  中断しました (Ctrl-C)。何も書き込んでいません\n"
            "--dry-run のときは、変換したときと同じ終了コードで終わります。\n"),
        out);
}

// Serves both as a line of its own and as the head of the help, so anything added here appears
// there too. It is the same in both languages.
void PrintVersion(FILE *out)
{
    // The minor number is padded to two digits: major 1 with minor 5 prints "ravelin 1.05", and
    // with minor 12 "ravelin 1.12". Without the padding, 1.5 could be taken for 1.50.
    fprintf(out, "ravelin %d.%02d\n", RAVELIN_VERSION_MAJOR, RAVELIN_VERSION_MINOR);
}

// The reason must not be null and should come without a line end, which is added here. It is
// printed as given, so the caller has already chosen its language. Nothing is returned; ending
// with the status for bad arguments is left to the caller.
void PrintUsageError(const char *reason, FILE *err)
{
    // The reason is passed as an argument and never as the format, so a percent sign in it,
    // perhaps from a mistyped argument, prints unchanged. No newline stands between the last two
    // parts because UsageText brings its own.
    fprintf(err, "%s%s\n%s%s", Say("ravelin: error: ", "ravelin: エラー: "), reason, UsageText,
            Say("Try 'ravelin --help' for more information.\n",
                "詳しくは 'ravelin --help' で説明を表示してください。\n"));
}
