#!/usr/bin/env bash
# Symbolic links where the mailbox and its lock file go, made by the shell as a user makes them,
# for the real program natively and under Wine (which shows a Unix link as the file it points
# to):
#   - "-o" naming a link writes the file it points to; the link stays a link, and the note
#     names both; a link that points nowhere stops the run, nothing made;
#   - a lock file name taken by a link that points nowhere stops the run, nothing made; one
#     that points to a file leaves that file as it was (natively the run stops too);
#   - a user's own "<mailbox>.lock" is left alone.
#   links_cli.sh PROGRAM EMULATOR WORKDIR MESSAGE      (EMULATOR empty natively)
set -u
program=$1
emulator=$2
workdir=$3
message=$4
rm -rf "$workdir"
mkdir -p "$workdir"
cd "$workdir" || exit 1
cp "$message" m.alm

fail() {
    echo "links_cli: $*" >&2
    cat out err >&2 2>/dev/null
    exit 1
}
said() { # English natively, Japanese (Shift_JIS) under the Japanese locale of the Wine runs
    iconv -f CP932 -t UTF-8 err | grep -q -e "$1" -e "$2"
}
run() {
    if [ -n "$emulator" ]; then
        "$emulator" "$program" "$@" --force >out 2>err
    else
        "$program" "$@" >out 2>err
    fi
}

# -o through a link: the file it points to is the mailbox.
printf 'mine\r\n' >MailBox0.dat.lock
run convert -o real.dat m.alm || fail "convert onto a new file: status $?"
cp real.dat expected.dat
ln -s real.dat link.dat
run append --keep-duplicates -o link.dat m.alm || fail "append through the link: status $?"
[ -L link.dat ] || fail "the link was replaced by a file"
[ "$(grep -c '^X-No:' real.dat)" = 2 ] || fail "the file the link points to was not appended to"
said "link.dat' is a symbolic link" "link.dat' はシンボリックリンク" ||
    fail "the note does not name the link"
said "real.dat', is the mailbox" "real.dat' をメールボックス" || fail "the note does not name the file"
[ -e link.dat.ravelin-lock ] && fail "the lock was named after the link, not the file"
run convert -o link.dat m.alm || fail "convert through the link: status $?"
[ -L link.dat ] || fail "convert replaced the link by a file"
cmp -s real.dat expected.dat || fail "convert through the link did not write the file"

# A link that points nowhere: nothing written, nothing made.
ln -s nowhere.dat dangling.dat
run convert -o dangling.dat m.alm && fail "convert onto a dangling link succeeded"
said "symbolic link that leads to no file" "どのファイルも指さない" ||
    fail "the dangling link was not named"
[ -L dangling.dat ] || fail "the dangling link was replaced"
[ -e nowhere.dat ] && fail "the dangling link's target was made"

# The lock file's name taken by links.
ln -s nowhere.lock MailBox1.dat.ravelin-lock
run convert -o MailBox1.dat m.alm && fail "a run went on with a dangling link as its lock file"
said "is not a regular file" "通常のファイルではありません" ||
    fail "the lock link was not said to be no regular file"
[ -e nowhere.lock ] && fail "the lock link's target was made"
[ -e MailBox1.dat ] && fail "a mailbox was written without its lock"
printf 'keep me\r\n' >precious.txt
ln -s precious.txt MailBox2.dat.ravelin-lock
run convert -o MailBox2.dat m.alm
status=$?
[ "$(cat precious.txt)" = $'keep me\r' ] || fail "the lock link's target was changed"
[ -L MailBox2.dat.ravelin-lock ] || fail "the lock link was replaced"
if [ -z "$emulator" ]; then
    [ "$status" = 1 ] || fail "natively, a lock link to a file must stop the run (status $status)"
    [ -e MailBox2.dat ] && fail "a mailbox was written without its lock"
fi
[ "$(cat MailBox0.dat.lock)" = $'mine\r' ] || fail "the user's own .lock file was changed"
echo "links_cli: links followed for -o, refused as lock files, their targets untouched"
rm -rf "$workdir"
