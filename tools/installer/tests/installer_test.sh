#!/usr/bin/env bash
# The built program and installer carry valid test signatures by the test publisher; the installer
# installs silently under Wine into a folder of its own, remembers it, and uninstalls again.
# Usage: installer_test.sh PROGRAM INSTALLER
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../../.." && pwd)}
program=$1 installer=$2
certs=${IVRA_CODESIGN_DIR:-$ROOT/build/codesign}
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
passed=0 failed=0
check() { # name command...
  local name=$1; shift
  if "$@" >/dev/null 2>&1; then echo "PASS $name"; passed=$((passed + 1)); else echo "FAIL $name"; failed=$((failed + 1)); fi
}
verifies() { # file: a valid signature by the test publisher under the test root
  local out
  out=$(osslsigncode verify -CAfile "$certs/root.pem" -in "$1" 2>&1) || return 1
  grep -q "Signature verification: ok" <<<"$out" && grep -q "CN=Ivra Test Publisher" <<<"$out"
}
tampered_fails() { # file: one changed byte breaks the signature
  local copy; copy=$(mktemp); cp "$1" "$copy"
  printf '\x00' | dd of="$copy" bs=1 seek=2048 conv=notrunc 2>/dev/null
  ! osslsigncode verify -CAfile "$certs/root.pem" -in "$copy" >/dev/null 2>&1
  local rc=$?; rm -f "$copy"; return $rc
}
work=$(mktemp -d /tmp/ivra-installer-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
install_dir_remembered() { # the value under HKCU\Software\Ivra names the folder
  "$ROOT/tools/wine-run.sh" reg query 'HKCU\Software\Ivra' /v InstallDir 2>/dev/null | tr -d '\r' | grep -qF "$1"
}

check "program is signed by the test publisher" verifies "$program"
check "installer is signed by the test publisher" verifies "$installer"
check "a changed byte breaks the installer's signature" tampered_fails "$installer"

dest="$work/Ivra"
"$ROOT/tools/wine-run.sh" "$installer" /SILENT /NORESTART "/D=$(winpath "$dest")" >/dev/null 2>&1
check "silent install exits 0" test $? -eq 0
check "installed program is the built one" cmp "$program" "$dest/Ivra.exe"
lib="$(dirname "$program")/ivra_private_mls.dll"
if [ -f "$lib" ]; then check "installed library is the built one" cmp "$lib" "$dest/ivra_private_mls.dll"; fi
check "uninstaller is signed by the test publisher" verifies "$dest/Uninstall.exe"
check "install folder is remembered" install_dir_remembered "$(winpath "$dest")"

"$ROOT/tools/wine-run.sh" "$(winpath "$dest/Uninstall.exe")" /S "_?=$(winpath "$dest")" >/dev/null 2>&1
check "silent uninstall exits 0" test $? -eq 0
check "uninstall removes the program" test ! -e "$dest/Ivra.exe"
check "uninstall forgets the install folder" eval '! install_dir_remembered "$(winpath "$dest")"' 

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
