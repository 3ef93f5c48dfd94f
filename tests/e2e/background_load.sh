# A bounded background load for the tests and benchmarks that must hold on
# a busy machine, sourced by them: a busy loop on every core this process may
# run on, and a process writing and flushing large files on the disk of a
# given folder. Every part ends by itself after a time limit as well, so a
# killed caller leaves nothing running for long.
#
#   start_background_load FOLDER [SECONDS [LOOPS_PER_CORE [DISK_WRITERS]]]
#                         (defaults: 600 s, 1 loop per core, 1 writer; each
#                         writer flushes every BACKGROUND_LOAD_FLUSH_MB, 64)
#   stop_background_load  (safe to call more than once)

background_load_pids=()
background_load_files=()

start_background_load() {  # folder [seconds [loops-per-core [disk-writers]]]
  local folder="$1" limit="${2:-600}" per_core="${3:-1}" disk_writers="${4:-1}" cores i
  cores="$(nproc)"
  for i in $(seq 1 $((cores * per_core))); do
    timeout "$limit" bash -c 'while :; do :; done' &
    background_load_pids+=($!)
  done
  for i in $(seq 1 "$disk_writers"); do
    background_load_files+=("$folder/background-load-$i.bin")
    start_disk_writer "$limit" "$folder/background-load-$i.bin"
  done
}

# BACKGROUND_LOAD_FLUSH_MB (default 64) at a time, each flushed, into a
# file that starts over at 512 MB.
start_disk_writer() {  # seconds file
  timeout "$1" /usr/bin/python3 - "$2" "${BACKGROUND_LOAD_FLUSH_MB:-64}" <<'PY' &
import os, sys
block = os.urandom(1 << 20)
chunk = int(sys.argv[2])
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
written = 0
while True:
    for _ in range(chunk):
        os.write(fd, block)
    os.fsync(fd)
    written += chunk << 20
    if written >= 512 << 20:
        os.ftruncate(fd, 0)
        os.lseek(fd, 0, os.SEEK_SET)
        written = 0
PY
  background_load_pids+=($!)
}

stop_background_load() {
  local pid
  for pid in "${background_load_pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${background_load_pids[@]}"; do wait "$pid" 2> /dev/null || true; done
  background_load_pids=()
  [ "${#background_load_files[@]}" = 0 ] || rm -f "${background_load_files[@]}"
  background_load_files=()
}
