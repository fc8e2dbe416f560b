#!/usr/bin/env bash
# Decoding benchmark: header decoding and JIS conversion throughput in MB/s, next to glibc's
# iconv on the same bytes (in process, and the iconv command on the same file), and the
# 1 MiB "=?a" Subject. Exits non-zero when JIS conversion falls below iconv's throughput.
#   tools/bench/decode_bench.sh [build dir, default build/release]
set -eu
build=${1:-build/release}
bench="$build/tools/bench/decode_bench"
if [ ! -x "$bench" ]; then
    echo "decode_bench.sh: $bench is not built (cmake --build --preset release)" >&2
    exit 1
fi
jis=$(mktemp /tmp/decode-bench-XXXXXX)
trap 'rm -f "$jis"' EXIT
status=0
"$bench" --write-jis "$jis" || status=$?
bytes=$(stat -c %s "$jis")
start=$(date +%s.%N)
iconv -f ISO-2022-JP -t CP932 "$jis" > /dev/null
end=$(date +%s.%N)
awk -v b="$bytes" -v s="$start" -v e="$end" \
    'BEGIN { printf "iconv command        %8.1f MB/s   (same %.1f MiB, process and file included)\n", b / 1048576 / (e - s), b / 1048576 }'
exit $status
