#!/usr/bin/env bash
# Links planted in an unpacked tree, each pointing outside the target directory: a symbolic link
# and two hard links where files belong (one of them to the very bytes the file should hold), and
# a symbolic link where a folder belongs. The next start replaces each name (the link itself) with
# the payload's file or a real folder, or (the folder link, under Wine) refuses to write below it,
# and everything outside stays byte for byte as it was.
# Usage: links.sh <wine loader> <launcher.exe> <payload root>   (WINEPREFIX set by ctest)
set -u
wine=$1 launcher=$2 root=$3
target="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/SkorvaTests/basic"
scratch=$(mktemp -d)
outside="$scratch/outside"
finish() { rm -rf "$target" "$scratch"; }
trap finish EXIT
fail() { echo "$1"; exit 1; }

rm -rf "$target"
TEST_CHILD_QUIET=1 "$wine" "$launcher" >/dev/null 2>&1 || fail "first start failed"

mkdir -p "$outside/folder/deep"
printf 'victim of the symbolic link\n' >"$outside/symbolic.txt"
printf 'victim of the hard link\n' >"$outside/hard.txt"
cp "$root/données/été.txt" "$outside/same_bytes.txt"
printf 'victim in the linked folder\n' >"$outside/folder/deep/notes.txt"
cp -a "$outside" "$scratch/before"

ln -sf "$outside/symbolic.txt" "$target/readme.txt"
rm "$target/empty.dat" && ln "$outside/hard.txt" "$target/empty.dat"
rm "$target/données/été.txt" && ln "$outside/same_bytes.txt" "$target/données/été.txt"

start() {  # sets status, out and err
  TEST_CHILD_QUIET=1 "$wine" "$launcher" >"$scratch/out" 2>"$scratch/err"
  status=$?
  out=$(tr -d '\r' <"$scratch/out")
  err=$(tr -d '\r' <"$scratch/err")
}
outside_as_it_was() {
  diff -r --no-dereference "$scratch/before" "$outside" >/dev/null ||
    fail "$1: the files outside the target directory changed"
}

start
[ "$status" = 0 ] || fail "links where files belong: exit status $status, standard error: $err"
outside_as_it_was "links where files belong"
[ "$(stat -c %h "$outside/hard.txt")" = 1 ] || fail "hard.txt still shares its bytes with the tree"
[ "$(stat -c %h "$outside/same_bytes.txt")" = 1 ] ||
  fail "a hard link to the right bytes was taken as intact"
for file in readme.txt empty.dat "données/été.txt"; do
  [ ! -L "$target/$file" ] && [ "$(stat -c %h "$target/$file")" = 1 ] || fail "$file is still a link"
  cmp -s "$root/$file" "$target/$file" || fail "$file differs from its entry"
done
ls -A "$target" "$target/données" | grep -q '^\.skorva-' && fail "a temporary was left"

# A folder link is removed through RemoveDirectoryW, which removes a link itself on Windows. Wine's
# acts on the folder the link points to instead, and refuses it while it holds files: there the
# start must end with the open failure for the file below, having written nothing through it.
rm -r "$target/data/nested" && ln -s "$outside/folder" "$target/data/nested"
start
outside_as_it_was "a folder link"
if [ "$status" = 0 ]; then
  [ -d "$target/data/nested" ] && [ ! -L "$target/data/nested" ] || fail "data/nested is no real folder"
  cmp -s "$root/data/nested/deep/notes.txt" "$target/data/nested/deep/notes.txt" ||
    fail "notes.txt differs from its entry"
else
  expected="Error, failed to open 'C:\\users\\$(id -un)\\AppData\\Local\\SkorvaTests\\basic\\data\\nested\\deep\\notes.txt' for writing."
  [ "$status" = 2 ] && [ -z "$out" ] && [ "$err" = "$expected" ] ||
    fail "a folder link: exit status $status, standard output: $out, standard error: $err"
  [ "$(readlink "$target/data/nested")" = "$outside/folder" ] || fail "the folder link was changed"
fi
echo "links: replaced or refused, and everything outside byte for byte as it was"
