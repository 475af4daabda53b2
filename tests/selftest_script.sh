# Shared pieces of the scripts that run the program's self-tests under Wine (sourced, after the
# script has taken its Wine desktop):  . "$ROOT/tests/selftest_script.sh" NAME
# gives $work (removed at exit) with a data directory named in IVRA_DATA_DIR, the counters and
# the helpers below.
work=$(mktemp -d "/tmp/ivra-${1:-selftest}.XXXXXX")
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

# A Linux path as Wine's Z: path.
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

mkdir -p "$work/data"
export IVRA_DATA_DIR
IVRA_DATA_DIR=$(winpath "$work/data")

check() { # name command...
  local name=$1; shift
  if "$@" >/dev/null 2>&1; then echo "PASS $name"; passed=$((passed + 1)); else echo "FAIL $name"; failed=$((failed + 1)); fi
}
is_png() { [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]; }
# A report whose summary counts at least one passed check and none failed, and no FAIL line.
all_passed() { grep -q '^SUMMARY passed=[1-9][0-9]* failed=0$' "$1" && ! grep -q '^FAIL' "$1"; }
