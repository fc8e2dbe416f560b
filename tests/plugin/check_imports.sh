#!/bin/sh
# Fails unless every DLL that the given module imports from is a Windows system DLL.
set -eu
dll=$1
imports=$(i686-w64-mingw32-objdump -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p')
if [ -z "$imports" ]; then
    echo "no imports found in $dll" >&2
    exit 1
fi
status=0
for name in $imports; do
    case $(echo "$name" | tr '[:upper:]' '[:lower:]') in
    kernel32.dll | user32.dll | comdlg32.dll | msvcrt.dll) echo "imports $name" ;;
    *) echo "not a system DLL: $name" >&2; status=1 ;;
    esac
done
exit $status
