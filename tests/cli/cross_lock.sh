#!/usr/bin/env bash
# A native run and a Windows run under Wine on one mailbox exclude each other: each in turn
# is stopped (SIGSTOP) in the middle of its write, holding the lock, while the other appends
# one message; the other must wait and then say "busy", leaving the mailbox alone, and once
# the first goes on, its records are all there.
#   cross_lock.sh NATIVE_PROGRAM WINDOWS_PROGRAM WINE_RUN WORKDIR
# Exits 77 (skipped) when the native program has not been built.
set -u
native=$1
windows=$2
wine_run=$3
workdir=$4
[ -x "$native" ] || {
    echo "cross_lock: no native program at $native: skipped"
    exit 77
}
rm -rf "$workdir"
mkdir -p "$workdir/inbox"
cd "$workdir" || exit 1

fail() {
    echo "cross_lock: $*" >&2
    for f in first.out first.err second.out second.err; do
        echo "--- $f:" >&2
        cat "$f" >&2 2>/dev/null
    done
    exit 1
}

# 12 messages of about 2.5 MB: a write long enough to be caught in.
yes 'The quick brown fox jumps over the lazy dog, line after line, to make a long body.' |
    head -n 30000 | sed 's/$/\r/' >body
for i in $(seq 1 12); do
    {
        printf 'From: sender@example.com\r\nSubject: large %d\r\nMessage-Id: <%d@example.com>\r\n\r\n' "$i" "$i"
        cat body
    } >"inbox/$i.alm"
done
rm -f body
printf 'From: a@example.com\r\nSubject: small\r\nMessage-Id: <small@example.com>\r\n\r\nhi\r\n' >small.alm

run() { # which program, then its arguments
    local which=$1
    shift
    if [ "$which" = windows ]; then
        "$wine_run" "$windows" "$@" --force
    else
        "$native" "$@"
    fi
}

trial() { # the first (stopped while writing), the second
    local first=$1 second=$2
    rm -f MailBox0.dat MailBox0.dat.*
    set -m
    run "$first" convert -o MailBox0.dat inbox >first.out 2>first.err &
    local group=$!
    set +m
    local deadline=$((SECONDS + 300)) seen=0
    while kill -0 "$group" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
        if compgen -G 'MailBox0.dat.ravelin-tmp-*' >/dev/null; then
            kill -STOP -- "-$group"
            seen=1
            break
        fi
    done
    [ "$seen" = 1 ] || fail "$first: its write was not seen"
    run "$second" append -o MailBox0.dat small.alm >second.out 2>second.err
    local status=$?
    kill -CONT -- "-$group"
    wait "$group" || fail "$first: exit status $?"
    [ "$status" = 1 ] || fail "$second during $first's write: exit status $status, expected 1"
    # ravelin.exe speaks Japanese in Shift_JIS under the Japanese locale of the Wine runs.
    iconv -f CP932 -t UTF-8 second.err | grep -q -e 'another conversion is writing' -e 'ほかの変換が' ||
        fail "$second did not say busy"
    [ "$(grep -c '^Subject: large' MailBox0.dat)" = 12 ] || fail "$first's records are not all there"
    grep -q '^Subject: small' MailBox0.dat && fail "$second wrote while $first held the lock"
    echo "cross_lock: $second waited for $first's lock and wrote nothing"
}

trial native windows
trial windows native
rm -rf "$workdir"
