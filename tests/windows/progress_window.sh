#!/usr/bin/env bash
# The progress window on a display (Xvfb): a windowed product whose first start takes seconds
# shows it, found by its title, with a screenshot left in the output folder, and closes it before
# its child starts; a small windowed product, the same large product built as a console program,
# and one built with --no-progress-window show none.
# Usage: progress_window.sh <wine loader> <skorva-pack> <test_child.exe> <output folder>
#        (WINEPREFIX set by ctest; this test uses a prefix of its own beside it)
set -u
wine=$1 pack=$2 child=$3 output=$4
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "no $tool"; exit 77; }
done
# A prefix of its own, beside the shared one: Wine shows the windows of a prefix on the display of
# the desktop that the prefix's first window started, and the Wine tests that run beside this one
# share theirs without a display. Not in the output folder: the test child lists the files below
# its own folder, and a prefix holds links to the whole file system.
mkdir -p "$output"
export WINEPREFIX="$WINEPREFIX-progress-window"
wineserver=$(dirname "$wine")/wineserver
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  DISPLAY= "$wine" wineboot -i >/dev/null 2>&1
  "$wineserver" -w
fi
xvfb_pid=
launcher_pid=
work=
cleanup() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "$work" ] && rm -rf "$work"
  "$wineserver" -k 2>/dev/null
  rm -rf "$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Skorva Tests/Progress "*
}
trap cleanup EXIT
cleanup  # what an earlier run left would make these first starts second ones
work=$(mktemp -d)
fail() { echo "$*"; exit 1; }

# A display of its own: Xvfb picks a free number and writes it on the given descriptor.
exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$work/display")"

# Trees: 4,000 files of 4 KB (their folders and files cost Wine seconds to make), and one file.
mkdir -p "$work/large" "$work/small"
cp "$child" "$work/large/app.exe"
cp "$child" "$work/small/app.exe"
echo "small" >"$work/small/readme.txt"
python3 - "$work/large" <<'PY'
import os, random, sys
r = random.Random(2)
for d in range(40):
    os.makedirs(f'{sys.argv[1]}/d{d}')
    for f in range(100):
        with open(f'{sys.argv[1]}/d{d}/f{f}.bin', 'wb') as out:
            out.write(r.randbytes(4096))
PY
build() {  # build NAME ROOT OPTIONS...: a product titled "Progress NAME"
  local name=$1 root=$2; shift 2
  "$pack" build --root "$root" --child app.exe -o "$work/$name.exe" --company "Skorva Tests" \
    --product "Progress $name" --version 1.0.0.0 --level 1 "$@" >/dev/null ||
    fail "the build of $name failed"
}
build Shown "$work/large" --windowed
build Small "$work/small" --windowed
build Console "$work/large"
build Off "$work/large" --windowed --no-progress-window

# start NAME: its first start, with the child sleeping 2 s; the window is looked for every 0.1 s
# while the launcher runs. Sets seen (the window's id, or empty) and gone_before_end.
start() {
  local name=$1 window=""
  seen="" gone_before_end=no
  TEST_CHILD_QUIET=1 TEST_CHILD_SLEEP_MS=2000 TEST_CHILD_EXIT=7 "$wine" "$work/$name.exe" \
    >/dev/null 2>&1 &
  launcher_pid=$!
  while kill -0 "$launcher_pid" 2>/dev/null; do
    window=$(xdotool search --name "^Progress $name\$" 2>/dev/null | head -1)
    if [ -n "$window" ] && [ -z "$seen" ]; then
      seen=$window
      sleep 0.2
      import -window root "$output/$name.png" 2>/dev/null
    elif [ -z "$window" ] && [ -n "$seen" ]; then
      gone_before_end=yes  # closed while the launcher still runs: before its child ended
    fi
    sleep 0.1
  done
  wait "$launcher_pid"
  status=$?
  launcher_pid=
  [ "$status" = 7 ] || fail "$name: the launcher ended with $status, expected the child's 7"
}

start Shown
[ -n "$seen" ] || fail "Shown: no window titled 'Progress Shown' during a first start of seconds"
[ "$gone_before_end" = yes ] || fail "Shown: the window stayed open while the child ran"
[ -s "$output/Shown.png" ] || fail "Shown: no screenshot"
for name in Small Console Off; do
  start "$name"
  [ -z "$seen" ] || fail "$name: a progress window showed"
done
exit 0
