#!/usr/bin/env bash
# The programs' package on a machine without development packages: a root holding only Debian's
# essential packages and what the package's Depends: names (with their own dependencies, as apt would
# install them), copied from this machine's installed packages, then the package unpacked into it. Both
# programs run there under chroot: velquin-batch writes a rendering of the demo's picture, velquin shows
# its window on the X display. Needs root (chroot); without it the test is skipped (exit 77).
#   $1  the folder holding velquin_*.deb
set -euo pipefail
programs=("$1"/velquin_*.deb)
[ -f "${programs[0]}" ] || { echo "FAIL: no velquin package in $1"; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "not root: chroot unavailable, skipped"; exit 77; }

root=$(mktemp -d)
velquin_pid=
cleanup() {
  [ -z "$velquin_pid" ] || kill -KILL "$velquin_pid" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT

# The dependency closure over installed packages. apt-cache lists every alternative of an "a | b"
# dependency, so names that are not installed here are dropped; a development package in what is left
# is a fault of the package.
depends=$(dpkg-deb --field "${programs[0]}" Depends Pre-Depends | sed 's/^[A-Za-z-]*: //' | tr ',|' '\n\n' |
  sed 's/(.*)//; s/ //g' | grep .)
essential=$(dpkg-query -W -f='${Package} ${Essential}\n' | awk '$2 == "yes" {print $1}')
packages=()
for package in $(apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
                   --no-breaks --no-replaces --no-enhances $depends $essential | grep -v '^[ <]' | sort -u); do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] && packages+=("$package")
done
development=$(printf '%s\n' "${packages[@]}" | grep -E -- '-dev(:|$)' || true)
if [ -n "$development" ]; then
  echo "FAIL: the run-time closure holds development packages:"$'\n'"$development"
  exit 1
fi
echo "root of ${#packages[@]} packages: ${packages[*]}"

# The merged /usr of Debian 12 first (/bin, /lib, ... as links into /usr), then the packages' files and
# links; tar makes the folders on the way.
for link in /*; do
  if [ -L "$link" ] && [[ $(readlink "$link") == usr/* ]]; then
    mkdir -p "$root/$(readlink "$link")"
    ln -s "$(readlink "$link")" "$root/${link#/}"
  fi
done
for package in "${packages[@]}"; do dpkg-query -L "$package"; done | sort -u |
  while read -r path; do
    if [ -L "$path" ] && [ "$(dirname "$path")" = / ]; then continue; fi
    if [ -L "$path" ] || [ -f "$path" ]; then printf '%s\n' "${path#/}"; fi
  done > "$root.list"
tar -C / --no-recursion -cf - -T "$root.list" | tar -C "$root" -xf -
rm -f "$root.list"
dpkg-deb -x "${programs[0]}" "$root"
mkdir -p "$root/tmp/run" "$root/dev"
chmod 1777 "$root/tmp"
mknod -m 666 "$root/dev/null" c 1 3
chroot "$root" /sbin/ldconfig

in_root() { chroot "$root" /bin/sh -c "cd /tmp/run && $1"; }
in_root "velquin-batch --version"
in_root "velquin-batch /usr/share/velquin/tralo_color.bmp --seed 7 --iterations 300 --out out.png --quiet"
if [ "$(head -c 8 "$root/tmp/run/out.png" | od -An -tx1 | tr -d ' ')" != 89504e470d0a1a0a ]; then
  echo "FAIL: velquin-batch wrote no PNG in the root"
  exit 1
fi
echo "velquin-batch: ran in the root and wrote out.png"

if [ -z "${DISPLAY:-}" ]; then
  echo "FAIL: no X display for velquin's window"
  exit 1
fi
if xwininfo -root -tree 2>/dev/null | grep -q '"Velquin"'; then
  echo "FAIL: another Velquin window is open on $DISPLAY"
  exit 1
fi
cp "$root/usr/share/velquin/tralo_color.bmp" "$root/tmp/run/"
# The X server's abstract socket reaches into the root without a mount.
chroot "$root" /bin/sh -c "cd /tmp/run && exec velquin" > "$root.out" 2>&1 &
velquin_pid=$!
shown=
for _ in $(seq 600); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"Velquin"'; then shown=1; break; fi
  kill -0 "$velquin_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$shown" ]; then
  echo "FAIL: velquin showed no window; its output:"; cat "$root.out"; rm -f "$root.out"
  exit 1
fi
kill -TERM "$velquin_pid"
wait "$velquin_pid" 2>/dev/null || true
velquin_pid=
rm -f "$root.out"
echo "velquin: its window showed from the root"
echo "programs run without development packages"
