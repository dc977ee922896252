#!/bin/sh
# The X server at depth 16 that some suites run on a second time:
#   depth16_display.sh start DIR     start one (unless KRV_DEPTH16_DISPLAY names one)
#   depth16_display.sh run DIR PROGRAM [ARGS...]   PROGRAM on it
#   depth16_display.sh stop DIR      stop the one start started
# DIR keeps the display number and the server's process id between the steps.
set -eu
step=$1 dir=$2
shift 2
case $step in
start)
    mkdir -p "$dir"
    # A server an interrupted pass left behind in this directory goes first.
    if [ -s "$dir/pid" ] && tr '\0' ' ' <"/proc/$(cat "$dir/pid")/cmdline" 2>/dev/null | grep -q '^Xvfb -displayfd'; then
        kill "$(cat "$dir/pid")" 2>/dev/null || true
    fi
    rm -f "$dir/display" "$dir/pid"
    if [ -n "${KRV_DEPTH16_DISPLAY:-}" ]; then
        echo "${KRV_DEPTH16_DISPLAY#:}" >"$dir/display"
        exit 0
    fi
    # The server picks a free display itself and writes its number once it
    # accepts connections: no guessing at lock files.
    Xvfb -displayfd 3 -screen 0 1280x1024x16 -nolisten tcp 3>"$dir/display.new" >/dev/null 2>&1 &
    echo $! >"$dir/pid"
    for _ in $(seq 1 100); do
        if grep -q '^[0-9][0-9]*$' "$dir/display.new" 2>/dev/null; then
            mv "$dir/display.new" "$dir/display"
            echo "depth-16 X server on :$(cat "$dir/display")"
            exit 0
        fi
        kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
        sleep 0.1
    done
    echo "depth16: no X server at depth 16 could be started" >&2
    exit 1
    ;;
run)
    [ -s "$dir/display" ] || { echo "depth16: no display (did depth16.start run?)" >&2; exit 1; }
    DISPLAY=":$(cat "$dir/display")" KRV_SCREEN_DEPTH=16 exec "$@"
    ;;
stop)
    if [ -s "$dir/pid" ]; then
        kill "$(cat "$dir/pid")" 2>/dev/null || true
    fi
    rm -f "$dir/pid" "$dir/display" "$dir/display.new"
    ;;
*)
    echo "depth16: unknown step $step" >&2
    exit 2
    ;;
esac
