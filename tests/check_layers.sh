#!/usr/bin/env bash
# tools/check-layers on small trees of one include each: the arrows it must refuse and the ones
# it must let through, and the real tree.
set -u
check=$1
root=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# expect ACCEPT|REJECT FILE HEADER
expect() {
    local tree="$scratch/tree"
    rm -rf "$tree"
    mkdir -p "$tree/$(dirname "$2")"
    printf '#include "%s"\n' "$3" >"$tree/$2"
    if bash "$check" "$tree" 2>/dev/null; then got=ACCEPT; else got=REJECT; fi
    if [ "$got" != "$1" ]; then
        echo "FAIL: $2 including \"$3\": expected $1, got $got" >&2
        failures=$((failures + 1))
    fi
}

expect REJECT plugin/commands.cpp mailbox/mailbox_reader.h
expect REJECT plugin/commands.cpp import/message_import.h
expect REJECT cli/run.cpp mailbox/mailbox_reader.h
expect REJECT cli/run.cpp import/message_import.h
expect REJECT cli/run.cpp rfc822/header_scan.h
expect REJECT cli/run.cpp plugin/report_box.h
expect REJECT cli/run.cpp settings/ini_store.h
expect REJECT plugin/commands.cpp cli/cli_args.h
expect REJECT convert/conversion.cpp plugin/commands.h
expect REJECT mailbox/mail_record.cpp import/mime_decode.h
expect REJECT import/mime_decode.cpp settings/ini_store.h
expect REJECT convert/conversion.cpp platform/platform_parts.h
expect REJECT mailbox/mailbox_reader.cpp platform/platform_fault.h
expect REJECT cli/run.cpp platform/file_lock_parts.h
expect REJECT import/mime_decode.cpp platform/fault_injection.h
expect ACCEPT platform/platform_shared.cpp platform/platform_parts.h
expect ACCEPT convert/conversion.cpp platform/file_lock.h
expect ACCEPT cli/run.cpp convert/conversion.h
expect ACCEPT cli/run.cpp platform/platform.h
expect ACCEPT cli/run.cpp common/str.h
expect ACCEPT plugin/commands.cpp settings/plugin_settings.h
expect ACCEPT plugin/commands.cpp convert/conversion.h
expect ACCEPT convert/conversion.cpp mailbox/mailbox_reader.h
expect ACCEPT mailbox/mail_record.cpp rfc822/header_scan.h

if ! bash "$check" "$root"; then
    echo "FAIL: the tree itself" >&2
    failures=$((failures + 1))
fi
[ $failures -eq 0 ] && echo "check-layers: every case as expected"
exit $((failures > 0))
