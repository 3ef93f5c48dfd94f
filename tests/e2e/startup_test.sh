#!/usr/bin/env bash
# What the loader maps at start: commands without parallel or spectral work
# load none of the on-demand libraries (oneTBB and our parallel back end,
# FFTW, PROJ, ICU, and no shared SQLite where its archive is linked); a
# trace-local run loads the back end and FFTW on first use and gives the same
# answer as before; without the back end, a parallel command fails with a
# clear message and others still run.
set -euo pipefail
source "$(dirname "$0")/common.sh"
seed="${QUARVEL_TEST_SEED:?the seeding helper}"
py=/usr/bin/python3
fixtures="${QUARVEL_TEST_FIXTURES:?}"
p="$work/p"
on_demand='libtbb|libquarvel_parallel|libfftw3|libproj|libicu'

# The libraries a run maps, one base name a line (LD_DEBUG's "file=" lines);
# the run's standard output goes to $work/stdout.
loaded() {
  LD_DEBUG=files "$@" 2>&1 >"$work/stdout" | sed -n 's/.*file=\([^ ]*\).*/\1/p' | xargs -r -n1 basename | sort -u
}

"$quarvel" create-project "$p" > /dev/null
names="$(loaded "$quarvel" examples)"
[ -n "$names" ] || fail "LD_DEBUG=files printed no file lines"
grep -q '^libc\.so' <<<"$names" || fail "examples: libc missing from the list: $names"
for run in "examples" "project-summary $p"; do
  # shellcheck disable=SC2086
  got="$(loaded "$quarvel" $run | grep -E "$on_demand" || true)"
  expect_eq "" "$got" "on-demand libraries loaded by $run"
done
if ! ldd "$quarvel" | grep -q libsqlite3; then
  expect_eq "" "$(loaded "$quarvel" project-summary "$p" | grep libsqlite3 || true)" "SQLite shared library at start"
fi

# A trace-local run with an FFT step loads the back end, TBB and FFTW.
echo '{"well_name":"Well A","wellbore_name":"WB A","uwi":null,"api":null,"operator_aliases":[]}' > "$work/a.json"
"$py" "$fixtures/seismic/make_survey_segy.py" "$work/cube.sgy" 4 3 25
vol="$("$seed" import-volume --project "$p" --input "$work/cube.sgy" --binding "$work/a.json" --collection "Survey A" | jq -r .asset.id)"
request='{"source_asset_id":"'"$vol"'","pipeline":{"name":"Env","steps":[["envelope"]]},"output_collection_name":"Env"}'
echo "$request" > "$work/run.json"
names="$(loaded "$quarvel" run-project-trace-local-processing "$p" "$work/run.json")"
for lib in libquarvel_parallel libtbb libfftw3f; do
  grep -q "^$lib" <<<"$names" || fail "trace-local run: $lib not loaded: $names"
done
expect_eq "Env|Bound" "$(jq -r '"\(.collection.name)|\(.asset.status)"' "$work/stdout")" "the run's published asset"

# The program alone in a folder: no back end beside it or on the search path.
mkdir "$work/alone"
cp "$quarvel" "$work/alone/quarvel"
expect_eq "" "$(loaded "$work/alone/quarvel" examples | grep -E "$on_demand" || true)" "alone: examples"
"$work/alone/quarvel" examples > /dev/null || fail "alone: examples failed"
set +e
env -u LD_LIBRARY_PATH "$work/alone/quarvel" run-project-trace-local-processing "$p" "$work/run.json" \
  > "$work/alone.out" 2> "$work/alone.err"
rc=$?
set -e
expect_eq 1 "$rc" "alone: exit status of a parallel command"
grep -q "parallel runtime unavailable: cannot load libquarvel_parallel.so" "$work/alone.err" ||
  fail "alone: message names the missing library: $(cat "$work/alone.err")"
echo "startup: ok"
