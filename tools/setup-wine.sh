#!/usr/bin/env bash
# Makes the project's own 32-bit Wine prefix once (wineboot -i) and sets its font replacements so that
# the faces the program asks for resolve to glyphs with Arabic coverage. Reused while complete and
# made by this version of the script (the marker holds the script's digest).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WINEPREFIX=$(realpath -m "${IVRA_WINEPREFIX:-$ROOT/build/wineprefix}")
export WINEPREFIX
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Remade when this script or the installed Wine changes (the prefix links to Wine's own files).
recipe=$( (sha256sum "$ROOT/tools/setup-wine.sh"; wine --version) | sha256sum | cut -d' ' -f1)
[ "$(cat "$WINEPREFIX/.ivra-complete" 2>/dev/null)" = "$recipe" ] && exit 0
# One maker at a time; whoever waited finds the prefix made.
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
[ "$(cat "$WINEPREFIX/.ivra-complete" 2>/dev/null)" = "$recipe" ] && exit 0

template="$ROOT/build/wineprefix"
if [ "$WINEPREFIX" != "$template" ]; then
  # Every other prefix (the test desktops', the network namespaces', the run script's) is a copy of
  # the project's prefix whose files under drive_c are hard links: nothing there is written in place,
  # and files made later are its own. Its registry is its own.
  IVRA_WINEPREFIX="$template" "$ROOT/tools/setup-wine.sh"
  rm -rf "$WINEPREFIX" "$WINEPREFIX.new"
  mkdir "$WINEPREFIX.new"
  cp -a "$template"/*.reg "$template/.update-timestamp" "$template/dosdevices" "$WINEPREFIX.new/"
  cp -al "$template/drive_c" "$WINEPREFIX.new/drive_c"
  echo "$recipe" > "$WINEPREFIX.new/.ivra-complete"
  mv "$WINEPREFIX.new" "$WINEPREFIX"
  exit 0
fi

rm -rf "$WINEPREFIX"
mkdir -p "$(dirname "$WINEPREFIX")"
# wineboot needs a display only for its dialogs; give it a private one.
"$ROOT/tools/with-display.sh" bash -c 'wineboot -i >/dev/null 2>&1; wineserver -w'

reg=$(mktemp --suffix=.reg)
cat > "$reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Segoe UI"="Tahoma"
"Segoe UI Semibold"="Tahoma"
"Arial"="Tahoma"
; Uniscribe's fallback faces (no form asks for them): text that Uniscribe shapes (the system's edit
; controls, text with Arabic) does not reach the linked fonts below, so a run with a character
; Tahoma lacks (emoji the room's pictures do not cover) falls back to the monochrome emoji font.
"Microsoft Sans Serif"="Symbola"
"Segoe UI Symbol"="Symbola"
"Segoe UI Emoji"="Symbola"
; The caption buttons of the room window draw Webdings glyphs (0 1 2 r); Wine's Marlett has them.
"Webdings"="Marlett"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink]
; Arabic from Noto Sans Arabic UI; check marks, arrows and squares (menus, bars) from Noto Sans
; Symbols2; emoji the room's pictures lack from Symbola (monochrome outlines that GDI draws; the
; colour emoji font has bitmaps only). A list, so REG_MULTI_SZ: the entries, each ending in a zero
; byte, and one more (REGEDIT4 writes the bytes of ANSI text).
"Tahoma"=hex(7):4e,6f,74,6f,53,61,6e,73,41,72,61,62,69,63,55,49,2d,52,65,67,75,6c,61,72,2e,\
  74,74,66,2c,4e,6f,74,6f,20,53,61,6e,73,20,41,72,61,62,69,63,20,55,49,00,4e,\
  6f,74,6f,53,61,6e,73,53,79,6d,62,6f,6c,73,32,2d,52,65,67,75,6c,61,72,2e,74,\
  74,66,2c,4e,6f,74,6f,20,53,61,6e,73,20,53,79,6d,62,6f,6c,73,32,00,53,79,6d,\
  62,6f,6c,61,5f,68,69,6e,74,2e,74,74,66,2c,53,79,6d,62,6f,6c,61,00,00

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

; No window manager runs in Xvfb: unmanaged windows do not wait for one (seconds per hidden window).
[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\Drivers]
"Audio"="pulse"
REG
# Fonts from Debian's packages, visible to the prefix (Wine's own Tahoma too: without it in the
# prefix, "Tahoma" resolves to the Arabic-only Noto face and Latin text shows as boxes).
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
for f in /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf /usr/share/wine/fonts/marlett.ttf \
         /usr/share/fonts/truetype/noto/NotoSansArabicUI-Regular.ttf /usr/share/fonts/truetype/noto/NotoSansArabicUI-Bold.ttf \
         /usr/share/fonts/truetype/noto/NotoSans-Regular.ttf /usr/share/fonts/truetype/noto/NotoSans-Bold.ttf \
         /usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf \
         /usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf; do
  [ -f "$f" ] && ln -sf "$f" "$WINEPREFIX/drive_c/windows/Fonts/"
done
"$ROOT/tools/with-display.sh" bash -c "wine regedit /S '$(winepath -w "$reg" 2>/dev/null || echo "Z:$reg")' >/dev/null 2>&1; wineserver -w"
rm -f "$reg"

# wineboot copies Wine's own Windows libraries and programs into the prefix (about 570 MB of a
# build tree); the copies that are identical to the installed files become links to them. Wine
# loads its built-in libraries from its own folder in any case, and programs only read these.
for libs in /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/wine/i386-windows /usr/lib32/wine/i386-windows; do
  [ -d "$libs" ] || continue
  find "$WINEPREFIX/drive_c/windows" -type f -print0 | while IFS= read -r -d '' copy; do
    installed="$libs/${copy##*/}"
    if [ -f "$installed" ] && cmp -s "$installed" "$copy"; then ln -sf "$installed" "$copy"; fi
  done
  break
done
echo "$recipe" > "$WINEPREFIX/.ivra-complete"
