#!/usr/bin/env bash
# The session log of a run with the simulator on COM1 at 9600 8N1 (kavim --log FILE): what
# terminal mode shows goes in byte for byte and reaches the file while the terminal still runs
# (tail -f follows it), a send, a receive and a compile each leave their line, every record is
# time-stamped, the end of the run is logged. On the way, a receive that follows an aborted one
# drops the earlier file's tail and counts it. A log that cannot be opened stops KAVIM at start
# with the reason.
source "$(dirname "$0")/lib.sh"
e2e_init session_log
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
SAMPLES="$(cd "$(dirname "$0")/../../sim/samples" && pwd)"
KPX="$(dirname "$KAVIM")/kpx"
[ -x "$KPX" ] || { echo "no kpx beside kavim"; exit 77; }
LOG="$W/session.log"

# --- A log that cannot be opened: the reason, exit status 2, before the screen is taken ---
KAVIM_ARGS=(--log "$W/no-such-dir/s.log")
start_kavim
wait_text "KAVIM-ENDED"
[ "$(cat "$W/status")" = 2 ] || fail "exit status $(cat "$W/status") for a log that cannot be opened"
tmx capture-pane -p -J -t kavim |
    grep -qF "kavim: cannot open the session log $W/no-such-dir/s.log: No such file or directory" ||
    fail "no reason for the log that cannot be opened"
screen | grep -q "Welcome" && fail "KAVIM started without its log"
tmux_stop
rm -f "$W/status"

# A hex file of about 4 KB (4 s at 9600) for the receive that is aborted.
{
    printf 'PROGRAM 1\r\n'
    for ((i = 0; i < 150; i++)); do printf 'READ %d\r\n' $((1000 + i)); done
    printf 'STOP\r\nPROGRAM 2\r\n'
    for ((i = 0; i < 150; i++)); do printf 'READ %d\r\n' $((2000 + i)); done
    printf 'STOP\r\n'
} >"$W/MID.S"
(cd "$W" && "$KPX" MID.S >/dev/null && rm MID.S)
cp "$SAMPLES/demo.h" "$SAMPLES/demo.S" "$W/"

# received_at_least N: the receive window counts N bytes or more.
received_at_least() {
    local n
    n="$(screen | grep -o '[0-9]* bytes' | head -1 | cut -d' ' -f1)"
    [ "${n:-0}" -ge "$1" ]
}
# sim_sent_all SIZE: the simulator has written SIZE bytes to the line since $written was taken.
sim_sent_all() {
    local files=$(($(stat -c %s "$W/sim.out") + $(stat -c %s "$W/sim.err")))
    [ $(($(sim_written) - written - (files - logged))) -ge "$1" ]
}

start_sim interactive
KAVIM_ARGS=(--log session.log)   # relative to the directory kavim runs in
start_on_sim

# --- Terminal mode: the bytes reach the log while it runs ---
keys 8
wait_text "Terminal Mode"
sim_cmd 'text KT-5A READY'
sim_cmd 'text high>\xb0\t<'
wait_text "high>"
poll_until "$E2E_WAIT" file_has "$LOG" "high>" ||
    fail "terminal bytes are not in the log while terminal mode runs"
keys Escape
wait_text "Main Menu"

# --- Send demo.h ---
keys 1
wait_text "Choose the File to Send"
keys Enter
wait_text "AUXI/F READ YES"
keys Space
wait_in_file "$W/sim.out" "result:"
wait_text "Main Menu"

# --- A hex receive aborted while the instrument goes on sending, then the next one ---
keys 2
wait_text "Receive Hex File"
keys -l "first"
keys Enter
wait_text "AUX I/F, WRITE"
written=$(sim_written)
logged=$(($(stat -c %s "$W/sim.out") + $(stat -c %s "$W/sim.err")))
sim_cmd "hex $W/MID.h"
wait_in_file "$W/sim.err" "sending $W/MID.h"
size="$(sed -n "s|^kt5sim: sending $W/MID.h (\([0-9]*\) bytes)$|\1|p" "$W/sim.err")"
poll_until "$E2E_WAIT" received_at_least 500 || fail "the receive does not get going"
keys Space
wait_text "Main Menu"
# The instrument sends the rest of the 4 KB; the receive ring fills up meanwhile. Its writes
# to the line are all it has written since, less what went to its output files. What the pty
# and the UART model still hold then reaches the full ring within a second; nothing outside
# kavim shows when it has (its reads count wake-ups and the terminal too).
poll_until "$E2E_WAIT" sim_sent_all "$size" || fail "the simulator did not send all of MID.h"
sleep 1
keys 2
wait_text "Receive Hex File"
keys -l "second"
keys Enter
wait_text "AUX I/F, WRITE"
wait_text "2047 earlier bytes dropped"
sim_cmd "hex $SAMPLES/demo.h"
wait_text "Main Menu"
cmp -s "$SAMPLES/demo.h" "$W/second.h" || fail "second.h holds more than the instrument sent for it"

# --- Compile demo.S from item 4 (F10 on the unchanged file), then leave the editor ---
keys 4
wait_text "File to Edit/Compile"
keys Enter
wait_text "F1=Help"
compile_clean_and_leave_editor

quit_kavim
[ "$(wait_exit)" = 1 ] || fail "exit status is not 1"

# --- The log, record by record (time stamps cut off) ---
stamp='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} '
bad="$(grep -avE "$stamp" "$LOG" || true)"
[ -z "$bad" ] && [ -s "$LOG" ] || fail "records without a time stamp: $bad"
records="$(sed -E "s/$stamp//" "$LOG")"
want="kavim $("$KAVIM" --version | cut -d' ' -f2) started in $W
terminal mode on COM1 9600 8N1
< KT-5A READY$(printf '\r')
< high>$(printf '\xb0\t<\r')
terminal mode ended: 23 bytes
send demo.h: 221 of 221 bytes, sent
receive hex first.h: BYTES
receive hex second.h: 221 bytes, received (2047 earlier bytes dropped)
compile demo.S: no errors
kavim ended"
got="$(printf '%s\n' "$records" | sed -E 's/^(receive hex first.h: )[0-9]+ bytes, aborted$/\1BYTES/')"
[ "$got" = "$want" ] || fail "the log differs: $(diff <(printf '%s\n' "$want") <(printf '%s\n' "$got") | cat -A)"
e2e_done
