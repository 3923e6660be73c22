#!/usr/bin/env bash
# Checks that a cross-built Windows program imports only DLLs that every Windows system has, so that it
# runs from any folder without others beside it.
# Usage: imports_only_system_dlls.sh OBJDUMP PROGRAM.exe
set -euo pipefail
objdump=$1
program=$2
imports=$("$objdump" -p "$program" | sed -n 's/^\s*DLL Name: //p')
[ -n "$imports" ] || { echo "FAIL: no imports read from $program" >&2; exit 1; }
status=0
while read -r dll; do
  case ${dll,,} in
    kernel32.dll | msvcrt.dll | shell32.dll | user32.dll | gdi32.dll | advapi32.dll | api-ms-win-*.dll) ;;
    *) echo "FAIL: $program imports $dll, which is no system DLL" >&2; status=1 ;;
  esac
done <<<"$imports"
[ "$status" -ne 0 ] || echo "$(basename "$program") imports only system DLLs: $(echo $imports)"
exit "$status"
