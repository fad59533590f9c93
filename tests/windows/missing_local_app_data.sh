#!/usr/bin/env bash
# A user whose local application data folder is missing: the target template's expansion fails,
# and the launcher writes the template failure line on standard error and ends through abort()
# (status 3), having written nothing. The folder is pointed elsewhere in the prefix's registry for
# the one start and put back afterwards, so the test runs alone.
# Usage: missing_local_app_data.sh <wine loader> <launcher.exe>   (WINEPREFIX set by ctest)
set -u
wine=$1 launcher=$2
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
streams=$(mktemp -d)
restore() {
  "$wine" reg add "$key" /v "Local AppData" /t REG_EXPAND_SZ /d '%USERPROFILE%\AppData\Local' /f \
    >/dev/null 2>&1
  rm -rf "$streams"
}
trap restore EXIT
"$wine" reg add "$key" /v "Local AppData" /t REG_EXPAND_SZ /d 'C:\no such folder\Local' /f \
  >/dev/null 2>&1 || { echo "cannot change the registry"; exit 1; }
TEST_CHILD_QUIET=1 "$wine" "$launcher" >"$streams/out" 2>"$streams/err"
status=$?
out=$(tr -d '\r' <"$streams/out")
err=$(tr -d '\r' <"$streams/err")
expected="Error, couldn't runtime expand spec '{CACHE_DIR}\\SkorvaTests\\basic'."
[ "$status" = 3 ] || { echo "exit status $status, expected 3 (abort)"; exit 1; }
[ -z "$out" ] || { echo "unexpected standard output: $out"; exit 1; }
[ "$err" = "$expected" ] || { printf 'standard error:\n%s\nexpected:\n%s\n' "$err" "$expected"; exit 1; }
echo "missing local app-data folder: the template failure line, then abort"
