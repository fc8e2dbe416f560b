#!/usr/bin/env bash
# Ctrl-C in the middle of the write step, sent to the real program as a terminal sends it: a
# SIGINT to its process group (under Wine, Wine turns it into the console's Ctrl-C event).
# The program must remove its temporary file, leave the old mailbox byte for byte, say
# "interrupted" and exit with status 130.
#   interrupt_cli.sh PROGRAM EMULATOR WORKDIR      (EMULATOR empty natively)
# The moment is made certain rather than hoped for: once the temporary file exists the group
# is stopped (SIGSTOP), checked to be still writing, sent SIGINT and let go (SIGCONT), so a fast
# machine cannot finish the write before the signal lands.
set -u
program=$1
emulator=$2
workdir=$3
rm -rf "$workdir"
mkdir -p "$workdir/inbox"
cd "$workdir" || exit 1

fail() {
    echo "interrupt_cli: $*" >&2
    echo "--- stdout:" >&2
    cat "$workdir.out" >&2 2>/dev/null
    echo "--- stderr:" >&2
    cat "$workdir.err" >&2 2>/dev/null
    exit 1
}

# 40 messages of about 2.5 MB: a write of some 100 MB, record by record.
body=$workdir.body
yes 'The quick brown fox jumps over the lazy dog, line after line, to make a long body.' |
    head -n 30000 | sed 's/$/\r/' >"$body"
for i in $(seq 1 40); do
    {
        printf 'From: sender@example.com\r\nSubject: large %d\r\nMessage-Id: <%d@example.com>\r\n\r\n' "$i" "$i"
        cat "$body"
    } >"inbox/$i.alm"
done
rm -f "$body"
old=$'Subject: kept\r\nX-No: 0\r\nX-Status: 1\r\nX-Download: 1\r\n\r\nold body\r\n.\r\n'
printf '%s' "$old" >keep.dat

temporary_files() {
    # The writer's temporary file beside the mailbox, named after it on both builds.
    local f
    for f in keep.dat.ravelin-tmp-*; do
        [ -e "$f" ] && echo "$f"
    done
}

# Job control gives the program a process group of its own, as a shell gives a command line.
set -m
if [ -n "$emulator" ]; then
    "$emulator" "$program" convert -o keep.dat inbox >"$workdir.out" 2>"$workdir.err" &
else
    "$program" convert -o keep.dat inbox >"$workdir.out" 2>"$workdir.err" &
fi
group=$!
set +m

stopped=0
deadline=$((SECONDS + 300))
while kill -0 "$group" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
    if [ -n "$(temporary_files)" ]; then
        kill -STOP -- "-$group"
        stopped=1
        break
    fi
done
if [ "$stopped" = 0 ]; then
    kill -KILL -- "-$group" 2>/dev/null
    wait "$group"
    fail "the program ended (status $?) or timed out before its write step was seen"
fi
[ -n "$(temporary_files)" ] || {
    kill -KILL -- "-$group"
    fail "the write had ended when the program was stopped"
}
kill -INT -- "-$group"
kill -CONT -- "-$group"
wait "$group"
status=$?

[ "$status" = 130 ] || fail "exit status $status, expected 130"
grep -q 'interrupted' "$workdir.err" || fail "it did not say \"interrupted\""
[ "$(cat keep.dat; printf x)" = "${old}x" ] || fail "the old mailbox was changed"
# The lock file stays by design.
left=$(ls -A | grep -v -x -e keep.dat -e keep.dat.ravelin-lock -e inbox)
[ -z "$left" ] || fail "files left behind: $left"
rm -f "$workdir.out" "$workdir.err"
rm -rf "$workdir"
echo "interrupt_cli: stopped in the write step, exit status 130, the old mailbox kept"
