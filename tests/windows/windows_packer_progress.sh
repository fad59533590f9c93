#!/usr/bin/env bash
# skorva-pack.exe's progress line under Wine: shown when its standard error is a console (a tmux
# pane, which Wine turns into one) and the build runs for some seconds, cleared before the summary;
# nothing of it when standard error is a pipe.
# Usage: windows_packer_progress.sh <wine loader> <skorva-pack.exe> <kit folder> (WINEPREFIX set by ctest)
set -u
wine=$1 pack_exe=$2 kit=$3
command -v tmux >/dev/null || { echo "no tmux"; exit 77; }
work=$(mktemp -d)
socket="skorva-progress-$$"
trap 'tmux -L "$socket" kill-server >/dev/null 2>&1; rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }
winpath() { local path; path=$(realpath -m "$1"); printf 'Z:%s' "${path//\//\\}"; }

# A few MB of word-like text at the slowest level: some seconds of packing.
mkdir -p "$work/root"
cp "$kit/launcher.exe" "$work/root/app.exe"
python3 - "$work/root/data.txt" <<'PY'
import random, sys
r = random.Random(24)
words = [''.join(r.choice('abcdefghij') for _ in range(r.randint(2, 9))) for _ in range(4000)]
with open(sys.argv[1], 'w') as out:
    out.write(' '.join(r.choice(words) for _ in range(500000)))
PY
build=("$wine" "$pack_exe" build --root "$(winpath "$work/root")" --child app.exe
       --company "Skorva Tests" --product Progress --version 1.0.0.0 --level 22
       --kit "$(winpath "$kit")")

# On a console: the pane records every byte the build writes; it starts once the recorder is on.
printf -v on_console '%q ' "${build[@]}" -o "$(winpath "$work/Console.exe")"
tmux -L "$socket" new-session -d -x 200 -y 20 \
  "while [ ! -e '$work/recording' ]; do sleep 0.05; done; $on_console; echo \$? >'$work/status'; sleep 120" ||
  { echo "tmux cannot start here"; exit 77; }
tmux -L "$socket" pipe-pane -o "cat >>'$work/pane.raw'"
touch "$work/recording"
for _ in $(seq 1200); do [ -e "$work/status" ] && break; sleep 0.1; done
sleep 0.3
screen=$(tmux -L "$socket" capture-pane -p)
tmux -L "$socket" kill-server >/dev/null 2>&1
[ "$(cat "$work/status" 2>/dev/null)" = 0 ] || fail "the build on a console failed: $screen"
# The console redraws the line in its own way (spaces may come as cursor moves, and the line may be
# caught at either file); without its escapes and blanks, the line's words are there.
drawn=$(sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/pane.raw" | tr -d '\r ')
[[ "$drawn" =~ packing[12]/2files:[0-9.]+MBread,[0-9.]+MBcompressed,[0-9.]+MB/s ]] ||
  fail "no progress line on the console: $drawn"
# What stays on the screen: the summary, the progress cleared.
[[ "$screen" == *"Console.exe: "*" bytes, 2 files in a payload of "* ]] || fail "no summary: $screen"
[[ "$screen" != *"MB/s"* ]] || fail "the progress line was left on the screen: $screen"

# Through a pipe: the summary alone.
"${build[@]}" -o "$(winpath "$work/Piped.exe")" 2>&1 | cat >"$work/piped.txt"
[ "${PIPESTATUS[0]}" = 0 ] || fail "the build through a pipe failed: $(cat "$work/piped.txt")"
[ "$(tr -d '\r' <"$work/piped.txt" | wc -l)" = 1 ] && grep -q "Piped.exe: " "$work/piped.txt" ||
  fail "more than the summary through a pipe: $(cat -A "$work/piped.txt")"
exit 0
