#!/usr/bin/env bash
# What is no regular file, and stop requests while the program waits or reads, for the real program natively
# and under Wine:
#   - a pipe (FIFO), /dev/zero and a socket named *.alm are "not a regular file": each is a
#     message not read, with a line in the report, none is opened to read, and the run does not
#     hang;
#   - a stop request (SIGTERM natively; under Wine a SIGINT to the group, the console's Ctrl-C)
#     while the program waits for another run's lock, and while it reads a large import, ends
#     the run within a second or so: exit status 130, the mailbox as it was, no temporary file.
#   nonregular_files_cli.sh PROGRAM EMULATOR WORKDIR MESSAGE      (EMULATOR empty natively)
set -u
program=$1
emulator=$2
workdir=$3
message=$4
rm -rf "$workdir"
mkdir -p "$workdir/inbox"
cd "$workdir" || exit 1
cp "$message" m.alm

fail() {
    echo "nonregular_files_cli: $*" >&2
    cat out err >&2 2>/dev/null
    exit 1
}
start() { # runs the program in a process group of its own, in the background
    set -m
    if [ -n "$emulator" ]; then
        "$emulator" "$program" "$@" --force >out 2>err &
    else
        "$program" "$@" >out 2>err &
    fi
    group=$!
    set +m
}
stop_request() {
    if [ -n "$emulator" ]; then kill -INT -- "-$group"; else kill -TERM "$group"; fi
}

# Pipes, devices and sockets among the messages.
mkfifo fifo.alm
ln -s /dev/zero zero.alm
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' sock.alm
start convert -o MailBox0.dat fifo.alm zero.alm sock.alm m.alm --report report.txt
for _ in $(seq 1 300); do kill -0 "$group" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$group" 2>/dev/null; then
    kill -KILL -- "-$group"
    fail "the run hung on a pipe, a device or a socket"
fi
wait "$group"
status=$?
[ "$status" = 3 ] || fail "exit status $status, expected 3"
[ "$(grep -c '^X-No:' MailBox0.dat)" = 1 ] || fail "not one record: a message not read has none"
for f in fifo.alm zero.alm sock.alm; do
    iconv -f CP932 -t UTF-8 report.txt | tr -d '\r' |
        grep -q -x -e "$f	not read: not a regular file" -e "$f	読めません: 通常のファイルではありません" ||
        fail "the report has no line for $f"
done

# A stop request while waiting for the lock another run holds.
cp MailBox0.dat old.dat
python3 -c '
import fcntl, os, struct, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o666)
fcntl.fcntl(fd, fcntl.F_SETLK, struct.pack("hhqqi", fcntl.F_WRLCK, 0, 0, 1, 0) + b"\0" * 4)
print("held", flush=True)
time.sleep(30)' MailBox0.dat.ravelin-lock >held &
holder=$!
for _ in $(seq 1 100); do [ -s held ] && break; sleep 0.05; done
start append -o MailBox0.dat m.alm
sleep 1.5
stop_request
asked=$SECONDS
wait "$group"
status=$?
kill "$holder"
wait "$holder" 2>/dev/null
[ "$status" = 130 ] || fail "stopped in the lock wait: exit status $status, expected 130"
[ $((SECONDS - asked)) -le 2 ] || fail "the lock wait did not end within a second or so"
cmp -s MailBox0.dat old.dat || fail "the mailbox was changed"

# A stop request while the messages are read: 20,000 small ones, a file call or more each.
python3 -c '
import sys
for i in range(20000):
    with open("inbox/%d.alm" % i, "wb") as f:
        f.write(b"Subject: %d\r\nMessage-Id: <%d@example.com>\r\n\r\nbody\r\n" % (i, i))'
# The moment is made certain: once the lock file appears the import is about to start or under
# way; the group is stopped, sent the request and let go.
start convert -o MailBox9.dat inbox
for _ in $(seq 1 2000); do [ -e MailBox9.dat.ravelin-lock ] && break; sleep 0.01; done
kill -STOP -- "-$group"
stop_request
kill -CONT -- "-$group"
asked=$SECONDS
wait "$group"
status=$?
[ "$status" = 130 ] || fail "stopped in the import: exit status $status, expected 130"
[ $((SECONDS - asked)) -le 2 ] || fail "the import did not stop within a second or so"
[ -e MailBox9.dat ] && fail "a mailbox was written"
compgen -G 'MailBox9.dat.ravelin-tmp-*' >/dev/null && fail "a temporary file was left"
echo "nonregular_files_cli: pipes, devices and sockets not read; stop requests end the waits"
rm -rf "$workdir"
