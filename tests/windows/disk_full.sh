#!/usr/bin/env bash
# A launcher that unpacks onto a small file system (a tmpfs mapped as a Wine drive) that fills up:
# each interrupted write is reported, and the next start with room again repairs what it left.
# A write that fails leaves the file as it was (here: missing) and no temporary. Skipped where this
# machine cannot mount a file system.
# Usage: disk_full.sh <wine loader> <launcher.exe> <payload root>   (WINEPREFIX set by ctest)
set -u
wine=$1 launcher=$2 root=$3
mountpoint=$(mktemp -d)
if ! mount -t tmpfs -o size=16m tmpfs "$mountpoint" 2>/dev/null; then
  echo "cannot mount a small file system here: skipped"
  rmdir "$mountpoint"
  exit 77
fi
drive=
for letter in r s t u v w x y; do
  if [ ! -e "$WINEPREFIX/dosdevices/$letter:" ] && [ ! -L "$WINEPREFIX/dosdevices/$letter:" ]; then
    drive=$letter
    break
  fi
done
streams=$(mktemp -d)
finish() {
  [ -n "$drive" ] && rm -f "$WINEPREFIX/dosdevices/$drive:"
  umount "$mountpoint" && rmdir "$mountpoint"
  rm -rf "$streams"
}
trap finish EXIT
[ -n "$drive" ] || { echo "no free drive letter"; exit 1; }
ln -s "$mountpoint" "$WINEPREFIX/dosdevices/$drive:"
cp "$launcher" "$mountpoint/launcher.exe"
target="$mountpoint/disk_full_files"

start() {  # runs the launcher from the small drive; sets status, out and err
  TEST_CHILD_QUIET=1 "$wine" "$drive:\\launcher.exe" >"$streams/out" 2>"$streams/err"
  status=$?
  out=$(tr -d '\r' <"$streams/out")
  err=$(tr -d '\r' <"$streams/err")
}
fill() { dd if=/dev/zero of="$mountpoint/filler" bs=4096 >/dev/null 2>&1; sync; }
fail() { printf '%s\nstatus %s\nstandard output: %s\nstandard error: %s\n' "$1" "$status" "$out" "$err"; exit 1; }
expect_disk_full() {
  [ "$status" = 2 ] || fail "$1: expected exit status 2"
  [ -z "$out" ] || fail "$1: unexpected standard output"
  case "$err" in
    "Error, couldn't unpack file to target path. ([Error 112] "*) ;;
    *) fail "$1: expected the write failure with the disk-full code" ;;
  esac
}
# A failed write removes its temporary: nothing but the product's own files stays.
no_temporaries() {
  ! ls -A "$target" | grep -q '^\.skorva-' || fail "$1: a temporary was left"
}
expect_repaired() {
  [ "$status" = 0 ] || fail "$1: expected the child's exit status 0"
  cmp -s "$target/app.exe" "$root/app.exe" || fail "$1: app.exe differs from its entry"
  cmp -s "$target/zero.bin" "$root/zero.bin" || fail "$1: zero.bin differs from its entry"
}

# A first start on a full drive: the child's file is created, and its write fails.
fill
start
expect_disk_full "first start on a full drive"
[ ! -e "$target/app.exe" ] || fail "the interrupted child's file should not be there: nothing torn"
no_temporaries "first start on a full drive"
rm -f "$mountpoint/filler"
start
expect_repaired "start with room after the first"

# The file whose contents have CRC 0 is lost and the drive is full again: it stays missing.
rm -f "$target/zero.bin"
fill
start
expect_disk_full "start on a full drive with zero.bin missing"
[ ! -e "$target/zero.bin" ] || fail "zero.bin should not be there: nothing torn"
no_temporaries "start on a full drive with zero.bin missing"
rm -f "$mountpoint/filler"
start
expect_repaired "start with room after zero.bin was left empty"
no_temporaries "start with room after zero.bin was missing"
echo "disk full: reported, nothing torn left, then repaired by the next start"
