#!/usr/bin/env bash
# The console colour of brain_split.exe, seen in a real terminal: the run
# goes into a tmux pane under Wine, once with a TERM whose description the
# runner finds (escape sequences from terminfo) and once with a TERM that has
# none (the Windows console's text attributes, which Wine shows as escape
# sequences). Either way "ok" must show green and the colour must be reset
# after it. With standard output a pipe, the console route writes no escape.
#   windows_console_colour.sh BIN_DIR
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../../scripts/wine_run.sh
scratch=$(mktemp -d)
# Each pane has a tmux server of its own, its socket in the scratch folder: a
# new session on the socket of a server that is still shutting down fails
# ("server exited unexpectedly"), and a socket left in tmux's own folder
# would outlive the test.
cleanup() {
  local sock
  for sock in "$scratch"/*.sock; do
    tmux -S "$sock" kill-server 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0

# Runs brain_split.exe with TERM=$1 in a fresh pane and prints the pane's
# cells with their attributes as escape sequences.
pane_of_run() {
  local term=$1
  local done_mark=$scratch/done
  local sock=$scratch/$term.sock
  rm -f "$done_mark"
  tmux -S "$sock" -f /dev/null new-session -d -x 160 -y 40 \
    "env TERM='$term' TERMINFO='Z:/usr/share/terminfo' '$wine_run' '$bin/brain_split.exe' --color always; touch '$done_mark'; sleep 600"
  for _ in $(seq 1 1200); do
    [[ -e "$done_mark" ]] && break
    sleep 0.1
  done
  [[ -e "$done_mark" ]] || { echo "brain_split.exe did not finish in its pane (TERM=$term)" >&2; }
  tmux -S "$sock" capture-pane -p -e -J -S - -E -
  tmux -S "$sock" kill-server 2>/dev/null || true
}

expect_green_ok() {
  local route=$1 term=$2
  local pane
  pane=$(pane_of_run "$term")
  local esc=$'\e'
  # "ok" in green, then the default colour again: tmux writes a change back
  # to the default foreground as ESC[39m or a full reset ESC[0m / ESC[m.
  if [[ "$pane" =~ ${esc}\[32mok${esc}\[(0|39)?m ]]; then
    echo "ok: $route (TERM=$term): \"ok\" is green and the colour is reset"
  else
    echo "FAILED: $route (TERM=$term): no green \"ok\" followed by a reset in the pane:" >&2
    printf '%s\n' "$pane" | cat -v >&2
    failures=$((failures + 1))
  fi
}

expect_green_ok "terminfo route" xterm-256color
expect_green_ok "console route" brain-split-no-such-terminal

# A pipe is not a console: the console route has nothing to colour.
piped=$(TERM=brain-split-no-such-terminal "$wine_run" "$bin/brain_split.exe" --color always 2>&1 | cat)
if [[ "$piped" == *$'\e'* ]]; then
  echo "FAILED: an escape sequence reached a pipe:" >&2
  printf '%s\n' "$piped" | cat -v >&2
  failures=$((failures + 1))
elif [[ "$piped" != *"test result: ok"* ]]; then
  echo "FAILED: the piped run did not pass:" >&2
  printf '%s\n' "$piped" >&2
  failures=$((failures + 1))
else
  echo "ok: console route into a pipe writes no escape"
fi
exit $((failures > 0))
