# Helpers for the whole-program tests: each test runs KAVIM in its own tmux server (a private
# -L socket, 80 x 25, escape-time 10) inside a scratch directory, types keys at it with
# send-keys and reads the screen back with capture-pane (-e for colours). Sourced by every
# tests/e2e/test_*.sh; needs bash, tmux, od and a C.UTF-8 locale, nothing else.
#
# Inputs from CTest: KAVIM (the kavim program), KT5SIM (the simulator program).
# A test calls e2e_init NAME first; cleanup (tmux server, simulator, scratch dir) is automatic.
#
# Nothing here sleeps for a fixed time and hopes: every step waits for what shows it is done
# (a text on the screen, a file, a line in the simulator's output, a bell), polling every 50 ms
# up to E2E_WAIT seconds, and fails with the screen when it does not come. The checks of what
# the screen holds (expect_at, expect_colours, expect_none) wait the same way, so a frame that
# tmux has only half drawn is not misread. A key that changes nothing visible is followed by
# wait_still, which waits until the screen has stopped changing.

set -euo pipefail
export LC_ALL=C.UTF-8

E2E_FAILS=0
E2E_SIM_PID=""
E2E_WAIT="${E2E_WAIT:-20}"   # seconds a wait lasts before it fails: generous, for a loaded machine
E2E_POLL=0.05                # seconds between two looks
E2E_QUIET_POLLS=6            # looks in a row without a change that make the screen still (300 ms)

# poll_until SECONDS COMMAND...: runs COMMAND every E2E_POLL seconds until it succeeds (status
# 0) or SECONDS have passed (status 1, after one last try).
poll_until() {
    local end=$((SECONDS + $1))
    shift
    while ! "$@"; do
        if [ "$SECONDS" -ge "$end" ]; then
            "$@" && return 0
            return 1
        fi
        sleep "$E2E_POLL"
    done
}

# e2e_init NAME: scratch directory $W, tmux socket $SOCK, cleanup on every way out.
e2e_init() {
    E2E_NAME="$1"
    W="$(mktemp -d "${TMPDIR:-/tmp}/kavim-e2e-$1.XXXXXX")"
    SOCK="kavim-e2e-$1-$$"
    trap e2e_cleanup EXIT
    # A time-out of CTest ends the script with a signal: leave through the cleanup too.
    trap 'E2E_FAILS=$((E2E_FAILS + 1)); exit 143' TERM INT HUP
    : "${KAVIM:?KAVIM must name the kavim program}"
}

# tmux_stop: ends this test's tmux server and removes its socket.
tmux_stop() {
    tmux -L "$SOCK" kill-server 2>/dev/null || true
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$SOCK"
}

e2e_cleanup() {
    local rc=$?
    tmux_stop
    if [ -n "$E2E_SIM_PID" ]; then
        kill "$E2E_SIM_PID" 2>/dev/null || true
        wait "$E2E_SIM_PID" 2>/dev/null || true
    fi
    if [ "$rc" -ne 0 ] || [ "$E2E_FAILS" -ne 0 ]; then
        echo "scratch directory kept: $W" >&2
    else
        chmod -R u+w "$W" 2>/dev/null || true
        rm -rf "$W"
    fi
}

tmx() { tmux -L "$SOCK" "$@"; }

# fail MESSAGE: records a failure with the screen as it stands, carries on.
fail() {
    E2E_FAILS=$((E2E_FAILS + 1))
    echo "FAIL: $*" >&2
    if tmx has-session 2>/dev/null; then
        echo "---- screen ----" >&2
        tmx capture-pane -p >&2 || true
        echo "----------------" >&2
    fi
}

# e2e_done: the test's exit status.
e2e_done() {
    if [ "$E2E_FAILS" -ne 0 ]; then
        echo "$E2E_NAME: $E2E_FAILS failure(s)" >&2
        exit 1
    fi
    echo "$E2E_NAME: passed"
}

sim_pty_shown() { grep -q '/dev/pts/[0-9]' "$W/sim.out" 2>/dev/null; }

# start_sim [kt5sim options...]: starts the simulator on a new pty, sets $SIM_PTY to its path.
# Its standard input is a fifo the test writes commands to with sim_cmd (interactive mode);
# its output goes to $W/sim.out and $W/sim.err.
start_sim() {
    : "${KT5SIM:?KT5SIM must name the kt5sim program}"
    mkfifo "$W/sim.in"
    exec 3<>"$W/sim.in"    # held open, so the simulator never sees the end of its input
    "$KT5SIM" "$@" <"$W/sim.in" >"$W/sim.out" 2>"$W/sim.err" &
    E2E_SIM_PID=$!
    if poll_until "$E2E_WAIT" sim_pty_shown; then
        SIM_PTY="$(grep -o '/dev/pts/[0-9]*' "$W/sim.out" | head -1)"
        return 0
    fi
    echo "kt5sim printed no pty path: $(cat "$W/sim.out" "$W/sim.err")" >&2
    exit 1
}

# sim_written: bytes the simulator has written since it started, to the line and to its two
# output files (the kernel's count of its writes).
sim_written() { sed -n 's/^wchar: //p' "/proc/$E2E_SIM_PID/io"; }

# stop_sim: ends the simulator (it prints what it received, if anything, to $W/sim.out).
stop_sim() {
    if [ -n "$E2E_SIM_PID" ]; then
        kill "$E2E_SIM_PID" 2>/dev/null || true
        wait "$E2E_SIM_PID" 2>/dev/null || true
        E2E_SIM_PID=""
    fi
}

# sim_cmd COMMAND: one command line to the interactive simulator ("text hello").
sim_cmd() { printf '%s\n' "$*" >&3; }

# start_kavim [NAME=VALUE...]: runs kavim (with the arguments of the array KAVIM_ARGS, if set)
# in the scratch directory in a fresh 80 x 25 session.
# Before it starts, the pane shows "KAVIM-START" and the tty modes go to before.stty; after it
# ends, its exit status goes to $W/status, the tty modes to after.stty and "KAVIM-ENDED" shows.
start_kavim() {
    local envs=("KAVIM_COM1=${KAVIM_COM1:-$W/no-such-com1}" "KAVIM_COM2=${KAVIM_COM2:-$W/no-such-com2}"
                "KAVIM_LPT1=${KAVIM_LPT1:-$W/lpt1.out}" "$@")
    local q="" e
    for e in "${envs[@]}"; do q+=" $(printf '%q' "$e")"; done
    local args="" a
    for a in ${KAVIM_ARGS[@]+"${KAVIM_ARGS[@]}"}; do args+=" $(printf '%q' "$a")"; done
    cat >"$W/run.sh" <<EOF
cd $(printf '%q' "$W")
stty -g > before.stty
printf 'KAVIM-START\n'
env$q $(printf '%q' "$KAVIM")$args
echo \$? > status
stty -g > after.stty
printf 'KAVIM-ENDED\n'
exec sleep 3600
EOF
    : >"$W/bells"
    tmx -f /dev/null start-server \; \
        set -g default-terminal tmux-256color \; \
        set -g escape-time 10 \; \
        set -g status off \; \
        set-hook -g alert-bell "run-shell 'echo bell >> $W/bells'" \; \
        new-session -d -x 80 -y 25 -s kavim "bash $W/run.sh"
}

# start_on_sim [NAME=VALUE...]: kavim with COM1 on the simulator (start_sim first) at 9600 8N1
# from TOV.CFG, past the welcome window to the main menu.
start_on_sim() {
    printf '\xF8\x03\x80\x25\x00\x00\x08\x00\x00\x00\x01\x00' >"$W/TOV.CFG"
    start_kavim "KAVIM_COM1=$SIM_PTY" "$@"
    wait_text "Press any key to CONTINUE"
    keys Enter
    wait_text "Main Menu"
}

# keys KEY...: tmux send-keys names ("1", "Escape", "F1", "Enter"); -l for literal text.
keys() { tmx send-keys -t kavim "$@"; }

screen() { tmx capture-pane -p -t kavim; }

# row N: the text of screen row N (0-based), trailing blanks kept up to 80 columns.
row() {
    local line
    line="$(tmx capture-pane -p -t kavim -S "$1" -E "$1")"
    printf '%-80s' "$line"
}

# text_at ROW COL LEN: LEN characters of row ROW from column COL.
text_at() {
    local r
    r="$(row "$1")"
    printf '%s' "${r:$2:$3}"
}

on_screen() { screen | grep -qF -- "$1"; }
off_screen() { ! on_screen "$1"; }

# wait_text TEXT [SECONDS]: waits until TEXT is on the screen; fails after the time-out.
wait_text() {
    poll_until "${2:-$E2E_WAIT}" on_screen "$1" && return 0
    fail "timed out waiting for \"$1\""
    return 1
}

# wait_gone TEXT [SECONDS]: waits until TEXT is no longer on the screen.
wait_gone() {
    poll_until "${2:-$E2E_WAIT}" off_screen "$1" && return 0
    fail "timed out waiting for \"$1\" to go"
    return 1
}

# expect_none TEXT MESSAGE: the screen comes to be without TEXT (what a frame still being drawn
# left is given time to go); fails with MESSAGE when TEXT stays.
expect_none() {
    poll_until "$E2E_WAIT" off_screen "$1" || fail "$2"
}

screen_is() { [ "$(screen)" = "$1" ]; }

# wait_screen_is SNAPSHOT WHAT [SECONDS]: waits until the screen equals SNAPSHOT (a screen
# output taken earlier); fails naming WHAT.
wait_screen_is() {
    poll_until "${3:-$E2E_WAIT}" screen_is "$1" && return 0
    fail "$2"
    return 1
}

# wait_file FILE [SECONDS]: waits until FILE exists.
wait_file() {
    poll_until "${2:-$E2E_WAIT}" test -e "$1" && return 0
    fail "timed out waiting for $1"
    return 1
}

# wait_in_file FILE TEXT [SECONDS]: waits until FILE holds a line with TEXT (the simulator's
# output, the session log).
file_has() { grep -qF -- "$2" "$1" 2>/dev/null; }

wait_in_file() {
    poll_until "${3:-$E2E_WAIT}" file_has "$1" "$2" && return 0
    fail "timed out waiting for \"$2\" in $1"
    return 1
}

# wait_still: waits until the screen (and the count of bells) has stopped changing: the same
# for E2E_QUIET_POLLS looks in a row. For a key whose effect, if any, would show nowhere else.
wait_still() {
    local end=$((SECONDS + E2E_WAIT)) last="" now same=0
    while [ "$same" -lt "$E2E_QUIET_POLLS" ]; do
        if [ "$SECONDS" -ge "$end" ]; then
            fail "the screen did not stop changing"
            return 1
        fi
        sleep "$E2E_POLL"
        now="$(screen; bell_count)"
        if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; last="$now"; fi
    done
}

at_is() { [ "$(text_at "$1" "$2" "${#3}")" = "$3" ]; }

# expect_at ROW COL TEXT: the screen comes to hold TEXT at (COL, ROW).
expect_at() {
    poll_until "$E2E_WAIT" at_is "$1" "$2" "$3" ||
        fail "at column $2 row $1: expected \"$3\", got \"$(text_at "$1" "$2" "${#3}")\""
}

# expect_centred ROW TEXT [WIDTH [LEFT]]: TEXT centred on ROW of a window WIDTH wide at LEFT
# (80 and 0 by default), at column LEFT + (WIDTH - length) / 2 as the window library centres.
expect_centred() {
    local w="${3:-80}" l="${4:-0}"
    expect_at "$1" $((l + (w - ${#2}) / 2)) "$2"
}

# ansi_to_pc N: terminal colour number (0-15) to PC colour number (red and blue swapped).
ansi_to_pc() {
    local n=$1 lo=$(($1 & 7))
    echo $(( (n & 8) | ((lo & 1) << 2) | (lo & 2) | ((lo & 4) >> 2) ))
}

# cell_colours ROW: prints one line per cell of ROW: "fg bg" as PC colour numbers, decoded
# from the SGR sequences of capture-pane -e (3x/4x, 9x/10x, 38;5;n/48;5;n, 39/49, 0, 7).
cell_colours() {
    local line i=0 c params fg=7 bg=0 rev=0 n len p
    line="$(tmx capture-pane -p -e -t kavim -S "$1" -E "$1")"
    len=${#line}
    local out=() col=0
    while [ $i -lt "$len" ]; do
        c="${line:$i:1}"
        if [ "$c" = $'\e' ] && [ "${line:$((i + 1)):1}" = "[" ]; then
            i=$((i + 2)); params=""
            while [ $i -lt "$len" ] && [[ "${line:$i:1}" != [A-Za-z] ]]; do
                params+="${line:$i:1}"; i=$((i + 1))
            done
            if [ "${line:$i:1}" = "m" ]; then
                IFS=';' read -r -a p <<<"${params:-0}"
                n=0
                while [ $n -lt ${#p[@]} ]; do
                    local v=${p[$n]:-0}
                    case $v in
                        0) fg=7; bg=0; rev=0 ;;
                        7) rev=1 ;;
                        27) rev=0 ;;
                        3[0-7]) fg=$((v - 30)) ;;
                        9[0-7]) fg=$((v - 90 + 8)) ;;
                        4[0-7]) bg=$((v - 40)) ;;
                        10[0-7]) bg=$((v - 100 + 8)) ;;
                        39) fg=7 ;;
                        49) bg=0 ;;
                        38) fg=${p[$((n + 2))]}; n=$((n + 2)) ;;
                        48) bg=${p[$((n + 2))]}; n=$((n + 2)) ;;
                    esac
                    n=$((n + 1))
                done
            fi
            i=$((i + 1))
            continue
        fi
        if [ $rev -eq 1 ]; then
            out+=("$(ansi_to_pc "$bg") $(ansi_to_pc "$fg")")
        else
            out+=("$(ansi_to_pc "$fg") $(ansi_to_pc "$bg")")
        fi
        col=$((col + 1)); i=$((i + 1))
    done
    while [ $col -lt 80 ]; do out+=("7 0"); col=$((col + 1)); done
    printf '%s\n' "${out[@]}"
}

# PC colour numbers by name, as the window library's colour map gives them on a colour screen.
BLACK=0 BLUE=1 GREEN=2 CYAN=3 RED=4 MAGENTA=5 BROWN=6 LIGHTGRAY=7
DARKGRAY=8 LIGHTBLUE=9 LIGHTGREEN=10 LIGHTCYAN=11 LIGHTRED=12 LIGHTMAGENTA=13 YELLOW=14 WHITE=15

# colours_are ROW COL LEN FG BG: every cell of the span has these PC colours; else sets
# COLOURS_WRONG to the first cell that differs.
colours_are() {
    local cells k
    mapfile -t cells < <(cell_colours "$1")
    for ((k = $2; k < $2 + $3; k++)); do
        if [ "${cells[$k]}" != "$4 $5" ]; then
            COLOURS_WRONG="colours at column $k row $1: expected \"$4 $5\" (fg bg), got \"${cells[$k]}\""
            return 1
        fi
    done
}

# expect_colours ROW COL LEN FG BG: every cell of the span comes to have these PC colours.
expect_colours() {
    poll_until "$E2E_WAIT" colours_are "$@" || fail "$COLOURS_WRONG"
}

bell_count() { wc -l <"$W/bells" | tr -d ' '; }
bells_at_least() { [ "$(bell_count)" -ge "$1" ]; }

# expect_bells N: waits until at least N bells were heard and the screen and the bells have
# stopped changing; fails if more than N.
expect_bells() {
    poll_until "$E2E_WAIT" bells_at_least "$1" || fail "expected $1 bell(s), heard $(bell_count)"
    wait_still
    [ "$(bell_count)" -eq "$1" ] || fail "expected $1 bell(s), heard $(bell_count)"
}

# menu_took_keys: presses a key the main menu does not know and waits for its beep. The menu
# takes keys in order, so every key typed before has then been taken; a key that opened a
# dialog instead takes the probe without a beep, and the wait fails.
menu_took_keys() {
    local before
    before="$(bell_count)"
    keys z
    poll_until "$E2E_WAIT" bells_at_least $((before + 1)) && return 0
    fail "the main menu did not beep at an unknown key: a key typed before it went elsewhere"
    return 1
}

# answer_setup A B C D E: answers Setup Menu #1 to #5 one by one. Each menu discards keys
# typed ahead of it, as every dialog does, before it shows, so each answer waits for its menu.
answer_setup() {
    local n=1 k
    for k in "$@"; do
        wait_text "Setup Menu #$n" || return 1
        keys "$k"
        n=$((n + 1))
    done
}

# In the editor: F10 saves and compiles; after "No Errors" the editor comes back, and Ctrl-F3
# (Ctrl-] c 3) leaves it for the main menu.
compile_clean_and_leave_editor() {
    keys F10
    wait_text "No Errors"
    keys Enter
    wait_text "F1=Help"
    keys C-]
    keys c 3
    wait_text "Main Menu"
}

# quit_kavim: X, then y once the confirmation shows (it discards keys typed ahead).
quit_kavim() {
    keys X
    wait_text "Are You Sure? (y/n)" || return 1
    keys y
}

# hexdump FILE: the bytes of FILE as upper-case hex pairs separated by spaces.
hexdump() { od -An -v -tx1 "$1" | tr -s ' \n' '  ' | sed 's/^ //; s/ $//' | tr 'a-f' 'A-F'; }

# wait_exit [SECONDS]: waits until kavim has ended; prints its exit status.
wait_exit() {
    poll_until "${1:-$E2E_WAIT}" test -s "$W/status" || { fail "kavim did not end"; return 1; }
    cat "$W/status"
}
