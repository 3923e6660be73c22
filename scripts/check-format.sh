#!/usr/bin/env bash
# Fails when a C++ file under src/, tests/, bench/ or fuzz/ is not as clang-format (Debian 12's, 14)
# formats it with the project's .clang-format, and names each such file.
#   --fix   formats those files in place instead
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

fix=0
case "${1:-}" in
  "") ;;
  --fix) fix=1 ;;
  *) echo "usage: $0 [--fix]" >&2; exit 2 ;;
esac

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- src tests bench fuzz |
    grep -E '\.(cpp|h)$')
else
  mapfile -t files < <(find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
fi

unformatted=0
for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  if ! clang-format --style=file "$file" | cmp -s - "$file"; then
    if [ "$fix" -eq 1 ]; then
      clang-format --style=file -i "$file"
      echo "formatted $file"
    else
      echo "not formatted: $file"
      unformatted=$((unformatted + 1))
    fi
  fi
done

if [ "$unformatted" -gt 0 ]; then
  echo "$unformatted file(s) not formatted; bash scripts/check-format.sh --fix formats them" >&2
  exit 1
fi
echo "all ${#files[@]} files formatted"
