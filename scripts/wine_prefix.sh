# Sourced: makes (once) and selects a private 64-bit Wine prefix fit for running the cross-built tests
# headless, and exports WINEPREFIX and the variables Wine reads.  Usage: source wine_prefix.sh PREFIX
export WINEPREFIX=$(realpath -m "$1")
export WINEARCH=win64
export WINEDEBUG=-all
# wine-mono and wine-gecko are not installed: Wine is not to offer to install them.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/.velquin-ready" ]; then
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wineboot --init </dev/null >/dev/null 2>&1
  wineserver -w
  # Wine draws the frames itself: without managed windows a destroyed window does not wait for a
  # window manager.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >/dev/null 2>&1
  # A crashing program must end with its exception code; the default debugger exits 0 when headless,
  # which would make a crashed test pass.
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ \
    /d no-debugger.exe /f </dev/null >/dev/null 2>&1
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d 0 /f \
    </dev/null >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.velquin-ready"
fi
