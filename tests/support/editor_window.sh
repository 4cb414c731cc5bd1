# Sourced by the scripts that drive the real editor under X, once they have made $tmp: copying
# the fixture, holding the display, finding the editor's window, starting it, focusing it,
# typing and clicking into it, waiting for it to end, and ending what is left when they end.
# The functions read `pid` (the editor's process); `pause_s` (how long each action waits for the editor to take
# it, 0.15 s) and `key_delay_ms` (between keys, 30) may be set too. Those that wait call the
# script's `fail` with what they saw.

# The editors' recovery journals go below the script's $tmp, never into ~/.local/state.
export XDG_STATE_HOME="${tmp:?set tmp before sourcing editor_window.sh}/state"

# However the script ends, what it leaves running ends too and $tmp goes (unless KEEP is set):
# the editor (`pid`) is killed, the processes whose variables `ends` names ("server writer")
# are asked to end, then the held display.
pid=${pid:-} held=${held:-}
end_run() {
  local v p
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  for v in ${ends:-}; do
    for p in ${!v:-}; do kill "$p" 2>/dev/null; done
  done
  [ -n "$held" ] && kill "$held" 2>/dev/null
  [ -n "${KEEP:-}" ] || rm -rf "$tmp"
}
trap end_run EXIT

# The fixture's working directory and model, copied beside each other into $tmp; `model` is the
# copy's MODEL.txt.
copy_fixture() {
  cp -r "$1/work" "$tmp/work" && cp -r "$1/model" "$tmp/model" || return 1
  model="$tmp/model/TEXT/MODEL.txt"
}

# Keeps one connection to the X server open until the script ends. A server started without
# -noreset resets whenever its last client leaves, and drops a client that connects meanwhile:
# with the short-lived xdotool clients below, the editor's own connection could land in such a
# reset, and SDL would then run it on its offscreen driver, with no window ever. Call it before
# the editor starts, and end `held` when done.
hold_display() {
  local out
  out=$(mktemp)
  xprop -root -spy >"$out" 2>&1 &  # it writes the root's properties once it is connected
  held=$!
  for _ in $(seq 100); do
    [ -s "$out" ] && break
    sleep 0.05
  done
  rm -f "$out"
}

# Waits up to $1 seconds for a visible window of process $pid and sets `win`. False when none
# appeared or the process ended first. By process: this xdotool does not match the UTF-8 title
# SDL sets.
find_window() {
  win=""
  for _ in $(seq $(( $1 * 10 ))); do
    win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    [ -n "$win" ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Starts `editor` in directory $1 on model $2, with the environment assignments that follow and
# the options in the array `editor_opts`, if set, its output in $tmp/log; sets `pid` and, once
# its window shows (up to 20 s), `win`. The display is held first. X11 only: without the
# display the editor ends at once instead of running on another driver. False when no window
# appeared.
start_editor() {
  local dir=$1 model=$2
  shift 2
  [ -n "${held:-}" ] || hold_display
  cd "$dir" || return 1
  env "$@" SDL_VIDEODRIVER=x11 "$editor" ${editor_opts[@]+"${editor_opts[@]}"} "$model" \
    >"$tmp/log" 2>&1 &
  pid=$!
  find_window 20
}

# The window's title as X has it, and the editor's two titles.
title() { xprop -id "$win" WM_NAME 2>/dev/null | sed -n 's/^WM_NAME([^)]*) = "\(.*\)"$/\1/p'; }
plain="Grimblast Model Editor"
starred="Grimblast Model Editor *"
# Waits up to 10 s for the title $1.
wait_title() {
  for _ in $(seq 100); do
    [ "$(title)" = "$1" ] && return 0
    sleep 0.1
  done
  fail "the title is '$(title)', expected '$1'"
}

pause() { sleep "${pause_s:-0.15}"; }
focus() { xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"; }
key() {
  focus
  xdotool key --delay "${key_delay_ms:-30}" "$@"
  pause
}
click() {
  xdotool mousemove --window "$win" "$1" "$2"
  pause
  xdotool click 1
  pause
}

# Waits up to $1 seconds for the editor to end and sets `status` to its exit status; false when
# it is still running then.
wait_end() {
  for _ in $(seq $(( $1 * 10 ))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && return 1
  wait "$pid"
  status=$?
  pid=""
  return 0
}
