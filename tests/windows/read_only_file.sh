#!/usr/bin/env bash
# A read-only file that differs from its entry stops the launcher with the open failure. Wine runs
# as root here, and root writes through a read-only attribute; an immutable file is truly
# unwritable, so this test makes one (and is skipped where the file system cannot).
# Usage: read_only_file.sh <wine loader> <launcher.exe>   (WINEPREFIX set by ctest)
set -u
wine=$1 launcher=$2
target="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/SkorvaTests/basic"
rm -rf "$target"
TEST_CHILD_QUIET=1 "$wine" "$launcher" >/dev/null 2>&1 || { echo "first start failed"; exit 1; }
echo "changed" > "$target/readme.txt"
if ! chattr +i "$target/readme.txt" 2>/dev/null; then
  echo "this file system cannot make a file immutable: skipped"
  rm -rf "$target"
  exit 77
fi
out=$(TEST_CHILD_QUIET=1 "$wine" "$launcher" 2>/tmp/skorva-read-only.$$)
status=$?
err=$(tr -d '\r' </tmp/skorva-read-only.$$)
rm -f /tmp/skorva-read-only.$$
chattr -i "$target/readme.txt"
rm -rf "$target"
expected="Error, failed to open 'C:\\users\\$(id -un)\\AppData\\Local\\SkorvaTests\\basic\\readme.txt' for writing."
[ "$status" = 2 ] || { echo "exit status $status, expected 2"; exit 1; }
[ -z "$out" ] || { echo "unexpected standard output: $out"; exit 1; }
[ "$err" = "$expected" ] || { printf 'standard error:\n%s\nexpected:\n%s\n' "$err" "$expected"; exit 1; }
echo "read-only file: open failure as expected"
