#!/usr/bin/env bash
# skorva-pack.exe under Wine against skorva-pack on Linux, given the same tree and options: the
# same launcher bytes, the same listing, the same refusals, and an @FILE argument file.
# Usage: windows_packer.sh <wine loader> <skorva-pack.exe> <skorva-pack> <payload root> <large PNG>
#        (WINEPREFIX set by ctest)
set -u
wine=$1 pack_exe=$2 pack=$3 root=$4 logo=$5
work=$(mktemp -d)
target="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Skorva Tests/Same"
trap 'rm -rf "$work" "$target"' EXIT
fail() { echo "$*"; exit 1; }
winpath() { local path; path=$(realpath -m "$1"); printf 'Z:%s' "${path//\//\\}"; }
mkdir -p "$work/linux" "$work/windows" "$work/folder.exe"
options=(--child app.exe --company "Skorva Tests" --product Same --level 3
         --description "Built on two systems" --copyright "(c) Skorva Tests")

"$pack" build --root "$root" -o "$work/linux/Same.exe" "${options[@]}" --version 1.0.0.0 >/dev/null ||
  fail "the Linux packer failed"
# The Windows build takes its arguments from a file, one per line, as a Windows user's would be.
{
  printf '# arguments for skorva-pack.exe\r\n'
  printf '%s\r\n' build --root "$(winpath "$root")" -o "$(winpath "$work/windows/Same.exe")" \
    "${options[@]}" --version 1.0.0.0
} >"$work/arguments.txt"
for run in first again; do  # the second build replaces the first one's output
  "$wine" "$pack_exe" "@$(winpath "$work/arguments.txt")" >"$work/out.txt" 2>"$work/err.txt" ||
    { cat "$work/err.txt"; fail "skorva-pack.exe build failed ($run)"; }
  cmp -s "$work/linux/Same.exe" "$work/windows/Same.exe" ||
    fail "the Windows and Linux packers wrote different launchers ($run)"
done
# A windowed, elevated product with fixed arguments, one of them starting with a dash, and a large
# PNG scaled into the icon sizes: the same bytes too.
product_options=(--windowed --arg "{TARGET_DIR}\\data\\x.txt" --arg "two words" --arg=--mode
                 --uac-admin)
"$pack" build --root "$root" -o "$work/linux/Windowed.exe" "${options[@]}" --version 1.0.0.0 \
  "${product_options[@]}" --icon "$logo" >/dev/null || fail "the Linux packer failed (windowed)"
{
  printf '%s\r\n' build --root "$(winpath "$root")" -o "$(winpath "$work/windows/Windowed.exe")" \
    "${options[@]}" --version 1.0.0.0 "${product_options[@]}" --icon "$(winpath "$logo")"
} >"$work/windowed.txt"
"$wine" "$pack_exe" "@$(winpath "$work/windowed.txt")" >/dev/null 2>"$work/err.txt" ||
  { cat "$work/err.txt"; fail "skorva-pack.exe build failed (windowed)"; }
cmp -s "$work/linux/Windowed.exe" "$work/windows/Windowed.exe" ||
  fail "the Windows and Linux packers wrote different windowed launchers"
cmp -s "$work/linux/Same.exe" "$work/linux/Windowed.exe" && fail "--windowed and --arg changed nothing"
rm "$work/linux/Windowed.exe" "$work/windows/Windowed.exe"
grep -q "Same.exe: $(stat -c %s "$work/linux/Same.exe") bytes, " "$work/out.txt" ||
  fail "no summary line: $(cat "$work/out.txt")"
[ "$(ls "$work/windows")" = Same.exe ] || fail "left beside the output: $(ls "$work/windows")"

"$pack" list "$work/linux/Same.exe" >"$work/linux.list" || fail "list failed on Linux"
"$wine" "$pack_exe" list "$(winpath "$work/windows/Same.exe")" | tr -d '\r' >"$work/windows.list" ||
  fail "list failed on Windows"
[ "$(wc -l <"$work/linux.list")" -ge 5 ] || fail "the listing is too short"
cmp -s "$work/linux.list" "$work/windows.list" || fail "the listings differ"

# The launcher that Windows packed runs: its child's exit code comes back.
TEST_CHILD_QUIET=1 TEST_CHILD_EXIT=5 "$wine" "$work/windows/Same.exe" >/dev/null 2>&1
status=$?
[ "$status" = 5 ] || fail "the Windows-packed launcher ended with $status, expected 5"

# Refusals: one line on standard error, status 2, nothing written; the same words as on Linux.
refusal() {  # refusal NAME ARGUMENTS...
  local name=$1; shift
  "$wine" "$pack_exe" "$@" >"$work/out.txt" 2>"$work/err.txt"
  local status=$?
  [ "$status" = 2 ] || fail "$name: status $status, expected 2"
  [ ! -s "$work/out.txt" ] || fail "$name: wrote on standard output"
  [ "$(tr -d '\r' <"$work/err.txt" | wc -l)" = 1 ] || fail "$name: not one line: $(cat "$work/err.txt")"
  tr -d '\r' <"$work/err.txt"
}
message=$(refusal "bad version" build --root "$(winpath "$root")" -o "$(winpath "$work/windows/Bad.exe")" \
  "${options[@]}" --version 1.2) || exit 1
[[ "$message" == *"--version '1.2' is not four numbers"* ]] || fail "bad version: $message"
message=$(refusal "output is a folder" build --root "$(winpath "$root")" -o "$(winpath "$work/folder.exe")" \
  "${options[@]}" --version 1.0.0.0) || exit 1
[[ "$message" == *"the output names a folder"* ]] || fail "output is a folder: $message"
message=$(refusal "no payload" list "$(winpath "$(dirname "$pack_exe")/skorva-kit/launcher.exe")") || exit 1
[[ "$message" == *"holds no payload"* ]] || fail "no payload: $message"
[ ! -e "$work/windows/Bad.exe" ] && [ "$(ls "$work/windows")" = Same.exe ] || fail "a refusal left a file"
echo "skorva-pack.exe: same launcher, listing and refusals as skorva-pack"
