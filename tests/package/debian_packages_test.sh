#!/usr/bin/env bash
# The two Debian packages cpack made: what each holds and leaves to the other, and lintian's verdict,
# which must have no error and no warning for either.
#   $1  the folder holding velquin_*.deb and libvelquin-dev_*.deb
#   $2  the build folder they were made from
set -euo pipefail
folder=$1
build=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

programs=("$folder"/velquin_*.deb)
development=("$folder"/libvelquin-dev_*.deb)
[ -f "${programs[0]}" ] && [ -f "${development[0]}" ] || { echo "FAIL: packages missing in $folder"; exit 1; }

# Each path is in the named package and in no other; a pattern ending in / stands for anything under it.
holds() {
  local deb=$1 path=$2
  dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./||' | grep -q "^${path}"
}
while read -r package path; do
  [ -n "$package" ] || continue
  if [ "$package" = velquin ]; then own=${programs[0]}; other=${development[0]}; else own=${development[0]}; other=${programs[0]}; fi
  holds "$own" "$path" || fail "$package lacks $path"
  holds "$other" "$path" && fail "the other package also holds $path"
done <<'TABLE'
velquin         usr/bin/velquin$
velquin         usr/bin/velquin-batch$
velquin         usr/share/velquin/tralo_color.bmp$
velquin         usr/share/man/man1/velquin.1.gz$
velquin         usr/share/man/man1/velquin-batch.1.gz$
velquin         usr/share/bash-completion/completions/velquin-batch$
velquin         usr/share/doc/velquin/copyright$
velquin         usr/share/doc/velquin/changelog.gz$
libvelquin-dev  usr/include/velquin/image/pixel_image.h$
libvelquin-dev  usr/lib/libvelquin_image.a$
libvelquin-dev  usr/lib/cmake/Velquin/VelquinConfig.cmake$
libvelquin-dev  usr/share/doc/libvelquin-dev/copyright$
libvelquin-dev  usr/share/doc/libvelquin-dev/changelog.gz$
TABLE

# Together they hold everything `cmake --install` installs: a rule without a component would be in
# neither package.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/usr" >/dev/null
installed=$(cd "$scratch" && find usr -type f | sort)
packaged=$(for deb in "${programs[0]}" "${development[0]}"; do dpkg-deb --contents "$deb"; done |
  awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort)
missing=$(comm -23 <(echo "$installed") <(echo "$packaged"))
[ -z "$missing" ] || fail "installed but in neither package:"$'\n'"$missing"

# The programs need no development package; the libraries need those of what they link.
depends=$(dpkg-deb --field "${programs[0]}" Depends)
echo "velquin Depends: $depends"
if echo "$depends" | tr ',' '\n' | grep -q -- '-dev\b'; then fail "velquin depends on a development package"; fi
for library in libfltk1.3 libhwy1 libpng16-16 libjpeg62-turbo; do
  echo "$depends" | grep -q "$library" || fail "velquin does not depend on $library"
done
depends=$(dpkg-deb --field "${development[0]}" Depends)
echo "libvelquin-dev Depends: $depends"
for library in libhwy-dev libfltk1.3-dev libgl-dev libx11-dev; do
  echo "$depends" | grep -q "$library" || fail "libvelquin-dev does not depend on $library"
done

# lintian prints one line per tag; info and pedantic tags are not shown by default. Its note about
# running as root goes to standard error and is no finding.
for deb in "${programs[0]}" "${development[0]}"; do
  if ! report=$(lintian --fail-on error,warning "$deb" 2>/dev/null) || [ -n "$report" ]; then
    fail "lintian on $(basename "$deb"):"$'\n'"$report"
  else
    echo "lintian: $(basename "$deb") clean"
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "debian packages ok"
