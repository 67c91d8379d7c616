#!/usr/bin/env bash
# Installs what is missing, builds and runs every test with ctest.
# SANITIZE=1 ./test.sh builds and tests with ASan+UBSan in build-asan.
set -euo pipefail
REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$REPO/scripts/deps.sh"
if [ "${SANITIZE:-0}" = 1 ]; then
  B="$REPO/build-asan"
  # Leak checking stays on. LeakSanitizer's stop-the-world scan crashes on the
  # dynamic TLS blocks glibc hands out ("Tracer caught signal 11"); reading
  # them without the __tls_get_addr interceptor avoids that.
  export ASAN_OPTIONS="intercept_tls_get_addr=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  export LSAN_OPTIONS="suppressions=$REPO/tests/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  "$REPO/scripts/build.sh" "$B" -DVACCORA_SANITIZE=ON -DVACCORA_BENCH=OFF
else
  B="$REPO/build"
  "$REPO/scripts/build.sh" "$B"
fi
# the tests' own server: a password of this run, databases under fbdata
export VACCORA_SERVER_DIR="$B/fbserver" VACCORA_SERVER_DATA="$B/fbdata"
[ -n "${VACCORA_PASSWORD:-}" ] || VACCORA_PASSWORD=$(head -c 18 /dev/urandom | base64 | tr -d '/+=\n')
export VACCORA_PASSWORD
"$REPO/scripts/firebird-server" stop
VACCORA_SERVER_PORT=$("$REPO/scripts/firebird-server" start)
export VACCORA_SERVER_PORT
trap '"$REPO/scripts/firebird-server" stop' EXIT
ctest --test-dir "$B" --output-on-failure -j"$(nproc)" "$@"
