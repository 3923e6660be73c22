#!/usr/bin/env bash
# velquin-batch's generated manual page and bash completion, read against the options the built program
# lists in its --help: each option is in the page, completion offers exactly those options, and a value
# gets the completion its kind needs (a path, a folder, a set's members, nothing for a number).
#   $1  the built velquin-batch
#   $2  the folder the build wrote velquin-batch.1.gz and velquin-batch.bash-completion into
set -euo pipefail
program=$1
docs=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

options=$("$program" --help | grep -oE '^  (-[A-Za-z0-9],)?--[A-Za-z0-9-]+' | tr ',' '\n' | tr -d ' ' | sort)
[ "$(echo "$options" | wc -l)" -gt 5 ] || fail "too few options in --help: $options"

# The page as a reader sees it, in plain ASCII so that hyphens stay hyphens.
page=$(LC_ALL=C MANWIDTH=200 man -l "$docs/velquin-batch.1.gz" 2>&1)
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" "SEE ALSO"; do
  grep -q "^$heading" <<< "$page" || fail "the manual page has no $heading section"
done
for option in $options; do
  grep -qE -- "(^|[ ,])$option([ ,=]|$)" <<< "$page" || fail "the manual page lacks $option"
done

# Completion as bash-completion runs it: the words typed so far, the last one being completed.
completion=$(realpath "$docs/velquin-batch.bash-completion")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/pictures"
touch "$scratch/cat.png"
complete_words() {
  (cd "$scratch" && bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$0"
    function=$(complete -p velquin-batch | sed -E "s/.*-F ([^ ]+).*/\1/")
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    "$function" velquin-batch "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' "$completion" "$@" | { grep . || true; } | sort | tr '\n' ' ')
}
[ "$(complete_words velquin-batch -)" = "$(echo $options) " ] ||
  fail "completing '-' gives: $(complete_words velquin-batch -)"
while IFS='|' read -r words expected; do
  [ -n "$words" ] || continue
  read -r -a typed <<< "$words"
  [[ $words == *' ' ]] && typed+=("")
  got=$(complete_words "${typed[@]}")
  [ "$got" = "$expected" ] || fail "completing '$words' gives '$got', not '$expected'"
done <<'TABLE'
velquin-batch --se|--seconds --seed 
velquin-batch --seed |
velquin-batch --method |evolve fit 
velquin-batch --method e|evolve 
velquin-batch --scale |
velquin-batch --out |cat.png pictures 
velquin-batch --out-dir |pictures 
velquin-batch --frames |pictures 
velquin-batch --resume |cat.png pictures 
velquin-batch |cat.png pictures 
velquin-batch cat.png --quiet |cat.png pictures 
TABLE

[ "$failures" -eq 0 ] || exit 1
echo "manual page and completion cover $(echo "$options" | wc -l) options"
