#!/usr/bin/env bash
# scripts/firebird-server as a site runs it: bound to 127.0.0.1 only, a
# generated password printed once and kept owner-only outside the repository,
# databases only in the data folder, no login without the password, and a
# stop that waits until the server is gone.
#   test_firebird_server.sh PATH-OF-VACCORA
set -euo pipefail
REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
VACCORA="${1:?the vaccora binary}"
T=$(mktemp -d)
export VACCORA_SERVER_DIR="$T/server" XDG_CONFIG_HOME="$T/config"
unset VACCORA_PASSWORD VACCORA_SERVER_DATA VACCORA_SERVER_BIND
S="$REPO/scripts/firebird-server"
fail() { echo "FAIL: $*" >&2; "$S" stop || true; exit 1; }
trap '"$S" stop >/dev/null 2>&1 || true; rm -rf "$T"' EXIT

port=$("$S" start --data "$T/data" 2>"$T/first.err")
grep -q "generated the SYSDBA password" "$T/first.err" || fail "no password printed on the first start"
pw_file="$T/config/vaccora/sysdba-password"
[ "$(stat -c %a "$pw_file")" = 600 ] || fail "password file mode $(stat -c %a "$pw_file")"
pw=$(cat "$pw_file")
grep -q "$pw" "$T/first.err" || fail "the printed password is not the kept one"
grep -rq "$pw" "$REPO" --exclude-dir=build* 2>/dev/null && fail "the password is in the repository"

# listening on 127.0.0.1 only
python3 - "$port" <<'PY' || fail "not bound to 127.0.0.1 only"
import sys
port = int(sys.argv[1])
found = []
for name in ("/proc/net/tcp", "/proc/net/tcp6"):
    for line in open(name).read().splitlines()[1:]:
        f = line.split()
        addr, p = f[1].split(":")
        if int(p, 16) == port and f[3] == "0A":
            found.append(addr)
sys.exit(0 if found == ["0100007F"] else 1)
PY

isql() { isql-fb -q "$@" 2>&1 || true; }
out=$(printf "create database '127.0.0.1/%s:%s/x.gdb' user sysdba password '%s';\n" "$port" "$T/data" "$pw" | isql)
[ -f "$T/data/x.gdb" ] || fail "cannot create a database in the data folder: $out"
out=$(printf "create database '127.0.0.1/%s:%s/y.gdb' user sysdba password '%s';\n" "$port" "$T" "$pw" | isql)
[ ! -e "$T/y.gdb" ] && echo "$out" | grep -q "not allowed" || fail "created a database outside the data folder: $out"
out=$(printf "connect '127.0.0.1/%s:%s/x.gdb' user sysdba password 'brindlowe';\n" "$port" "$T/data" | isql)
echo "$out" | grep -q "user name and password are not defined" || fail "logged in with another password: $out"

# the client: no password, a clear message; with it, the database opens
db="127.0.0.1/$port:$T/data/v.gdb"
VACCORA_PASSWORD="$pw" "$VACCORA" --database "$db" init-db >/dev/null || fail "init-db through the server"
err=$("$VACCORA" --database "$db" farms 2>&1) && fail "farms without a password succeeded"
echo "$err" | grep -q "VACCORA_PASSWORD" || fail "no hint about the password: $err"
"$VACCORA" --database "$db" --password "$pw" farms >/dev/null || fail "farms with --password"

# a second start keeps the server and prints no password
again=$("$S" start 2>"$T/second.err")
[ "$again" = "$port" ] && [ ! -s "$T/second.err" ] || fail "second start: $again $(cat "$T/second.err")"

pid=$(cat "$VACCORA_SERVER_DIR/pid")
"$S" stop
kill -0 "$pid" 2>/dev/null && fail "the server still runs after stop"
[ ! -e "$VACCORA_SERVER_DIR/pid" ] || fail "pid file left behind"
echo "ok"
