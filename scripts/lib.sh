# Shared helpers of the project's scripts. Source it; do not run it.

# Packages the native build and tests need.
CHROMIRA_NATIVE_PACKAGES="cmake ninja-build g++ clang clang-format lld llvm libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev libstb-dev libcli11-dev zlib1g-dev python3 python3-nibabel python3-numpy"
# Packages only scripts/bench needs: Open3D, the peer the surface-file
# benchmark measures the host beside.
CHROMIRA_BENCH_PACKAGES="python3-open3d"
# Packages the 32-bit Windows leg needs (i386 architecture).
CHROMIRA_WIN32_PACKAGES="wine wine32:i386 libwine-dev:i386 g++-mingw-w64-i686 libz-mingw-w64-dev clang-tools-14"

# The seed every validation of the project's own runs with (scripts/test,
# scripts/validate, scripts/test-package, and the validator's tests, whose
# tests/host/validate/fixture_list.cmake reads it from here).
CHROMIRA_SEED=20261218

chromira_missing_packages() {
  local missing="" p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing="$missing $p"
    fi
  done
  echo "$missing"
}

# chromira_ensure_packages PKG...: installs what is missing when run as root,
# otherwise prints the one apt-get line that is needed and fails.
chromira_ensure_packages() {
  local missing
  missing=$(chromira_missing_packages "$@")
  [ -z "$missing" ] && return 0
  local needs_i386=""
  case "$missing" in *:i386*) needs_i386=1 ;; esac
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Install them with:" >&2
    if [ -n "$needs_i386" ]; then
      echo "  sudo sh -c 'dpkg --add-architecture i386 && apt-get update && apt-get install -y$missing'" >&2
    else
      echo "  sudo sh -c 'apt-get update && apt-get install -y$missing'" >&2
    fi
    return 1
  fi
  echo "==> installing:$missing"
  if [ -n "$needs_i386" ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  # Another install on the machine holds the package lock for a while; wait for it.
  apt-get -o DPkg::Lock::Timeout=600 update -q >/dev/null
  # shellcheck disable=SC2086
  apt-get -o DPkg::Lock::Timeout=600 install -y -q $missing >/dev/null
}

# The number of build jobs: CHROMIRA_JOBS when set to a whole number, else
# the processors, at most 8.
chromira_jobs() {
  local n
  case "${CHROMIRA_JOBS:-}" in
    '' | *[!0-9]* | 0) ;;
    *) echo "$CHROMIRA_JOBS"; return ;;
  esac
  n=$(nproc 2>/dev/null || echo 2)
  [ "$n" -gt 8 ] && n=8
  echo "$n"
}

# chromira_timed NAME COMMAND...: runs COMMAND, says its wall and CPU time
# (user + system of every process it waited for; not the wine server's,
# which no command waits for) and keeps it for chromira_time_report;
# scripts/test times its stages so.
CHROMIRA_TIMES=()
chromira_child_cpu_ticks() {
  # Fields 16 and 17 of /proc/PID/stat: the waited-for children's user and
  # system time, in clock ticks. The command name (field 2) may hold spaces.
  local stat
  stat=$(<"/proc/$$/stat")
  stat=${stat##*) }
  # shellcheck disable=SC2086
  set -- $stat
  echo $((${14} + ${15}))
}
chromira_timed() {
  local name=$1 start ticks wall cpu
  shift
  start=$(date +%s%N)
  ticks=$(chromira_child_cpu_ticks)
  "$@"
  wall=$(( ($(date +%s%N) - start) / 100000000 ))
  cpu=$(( ($(chromira_child_cpu_ticks) - ticks) * 10 / $(getconf CLK_TCK) ))
  CHROMIRA_TIMES+=("$(printf '%-24s %5d.%d s wall %6d.%d s CPU' "$name" $((wall / 10)) $((wall % 10)) \
    $((cpu / 10)) $((cpu % 10)))")
  printf '==> %s: %d.%d s wall, %d.%d s CPU\n' "$name" $((wall / 10)) $((wall % 10)) $((cpu / 10)) $((cpu % 10))
}
chromira_time_report() {
  local line
  echo "==> time per stage ($(nproc) processors, $(chromira_jobs) jobs; load $(cut -d' ' -f1-3 /proc/loadavg))"
  for line in "${CHROMIRA_TIMES[@]}"; do
    echo "  $line"
  done
}
