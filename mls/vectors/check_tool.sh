#!/usr/bin/env bash
# The mls-vectors command itself: every given vector file passes with exit code 0 and a closing
# "N passed, 0 failed"; a file with a wrong value gives a FAIL line naming it and exit code 1.
set -uo pipefail
tool=$1 data=$2
fail() { echo "check_tool: $*"; exit 1; }

out=$("$tool" "$data"/mls/*.json "$data"/hpke/*.txt) || fail "exit code $? on the given vectors"
last=$(tail -n 1 <<<"$out")
[[ "$last" =~ ^([0-9]+)\ passed,\ 0\ failed$ ]] || fail "unexpected summary: $last"
[ "${BASH_REMATCH[1]}" -gt 300 ] || fail "too few cases: $last"
grep -q '^FAIL' <<<"$out" && fail "a FAIL line among passing vectors"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sed 's/"root": 0/"root": 3/' "$data/mls/tree-math.json" > "$tmp/broken-tree-math.json"
out=$("$tool" "$tmp/broken-tree-math.json") && fail "exit code 0 on a broken vector"
grep -q '^FAIL broken-tree-math.json#0 (tree-math): root differs$' <<<"$out" || fail "no FAIL line for the broken case: $out"
grep -q '^PASS broken-tree-math.json#1 ' <<<"$out" || fail "the intact cases stopped passing"
"$tool" >/dev/null 2>&1 && fail "exit code 0 without arguments"
echo "check_tool: ok"
