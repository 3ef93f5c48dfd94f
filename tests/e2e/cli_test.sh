#!/usr/bin/env bash
# Start-up and dispatch of the built binary: the usage text and when it is
# shown, the program name in it, and the shape of a successful document.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
fixtures="${QUARVEL_TEST_FIXTURES:?}"
usage="$fixtures/cli/usage.txt"

# Runs the binary with the given arguments; leaves status, stdout and stderr.
run() {
  set +e
  "$@" >"$work/out" 2>"$work/err" </dev/null
  status=$?
  set -e
}

expect_usage() {
  local what="$1" expected="$2"
  [ "$status" -eq 0 ] || fail "$what: status $status, expected 0"
  [ ! -s "$work/out" ] || fail "$what: standard output not empty"
  cmp -s "$expected" "$work/err" || { diff "$expected" "$work/err" >&2 || true; fail "$what: usage text differs"; }
}

run "$quarvel"
expect_usage "no operand" "$usage"

run "$quarvel" doctor extra
expect_usage "doctor with an extra operand" "$usage"

run "$quarvel" import only-one.las
expect_usage "import with one operand" "$usage"

run "$quarvel" preview-well-source-import root
expect_usage "at-least rule below its count" "$usage"

run "$quarvel" Doctor
expect_usage "capitalised word" "$usage"

run "$quarvel" frobnicate a b
expect_usage "unknown word" "$usage"

run "$quarvel" ""
expect_usage "empty word" "$usage"

# The program name is the last component of the first argument.
mkdir -p "$work/bin/nested"
ln -s "$quarvel" "$work/bin/nested/qv-tool"
sed 's/^  quarvel /  qv-tool /' "$usage" >"$work/usage-qv"
run "$work/bin/nested/qv-tool"
expect_usage "through a symlink with folders" "$work/usage-qv"
(cd "$work/bin/nested" && run ./qv-tool && expect_usage "relative path" "$work/usage-qv")

run bash -c 'exec -a "" "$0"' "$quarvel"
expect_usage "empty program argument" "$usage"

run bash -c 'exec -a "/" "$0"' "$quarvel"
expect_usage "program argument without a file name" "$usage"

run bash -c 'exec -a "some/dir/qv-tool/." "$0"' "$quarvel"
expect_usage "program argument ending in /." "$work/usage-qv"

# A successful command: one pretty document ending in a newline, nothing on
# standard error; `examples` ignores any operands.
run "$quarvel" examples one two three
[ "$status" -eq 0 ] || fail "examples: status $status: $(cat "$work/err")"
[ ! -s "$work/err" ] || fail "examples: standard error not empty"
[ "$(head -c 1 "$work/out")" = "{" ] || fail "examples: not a JSON object"
[ "$(tail -c 1 "$work/out" | od -An -c | tr -d ' ')" = '\n' ] || fail "examples: no final newline"
grep -q '^  "' "$work/out" || fail "examples: not indented by two spaces"
/usr/bin/python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$work/out" || fail "examples: not JSON"

# "-" with an empty standard input: no JSON document, the serialization kind.
# These words read their request before anything else; a word not in this
# build yet is skipped until its arm is wired.
for word in run-avo-reflectivity run-rock-physics-attribute vendor-plan vendor-commit; do
  set +e
  "$quarvel" "$word" - >"$work/out" 2>"$work/err" </dev/null
  status=$?
  set -e
  if grep -q "is not available in this build" "$work/err"; then
    echo "cli e2e: $word not in this build, stdin check skipped"
    continue
  fi
  [ "$status" -eq 1 ] || fail "$word -: status $status, expected 1"
  [ ! -s "$work/out" ] || fail "$word -: standard output not empty"
  printf 'Serialization error: EOF while parsing a value at line 1 column 0\n' >"$work/expected-err"
  cmp -s "$work/expected-err" "$work/err" || fail "$word -: stderr was: $(cat "$work/err")"
done

# QUARVEL_CPU_LEVEL lowers the processor level the vector code runs; a
# value that names no level ends the run before any work, status 1.
run env QUARVEL_CPU_LEVEL=baseline "$quarvel" examples
[ "$status" -eq 0 ] || fail "examples at the baseline level: status $status: $(cat "$work/err")"
run env QUARVEL_CPU_LEVEL=avx3 "$quarvel" create-project "$work/never"
[ "$status" -eq 1 ] || fail "an unknown level: status $status, expected 1"
[ ! -s "$work/out" ] || fail "an unknown level: standard output not empty"
[ ! -e "$work/never" ] || fail "an unknown level: the command ran"
expect_eq "QUARVEL_CPU_LEVEL=avx3 names no processor level: it takes baseline, avx2, avx512 or avx512vbmi2" \
  "$(cat "$work/err")" "an unknown level: the message"

echo "cli e2e: ok"
