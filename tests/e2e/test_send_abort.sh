#!/usr/bin/env bash
# Stopping a send with the simulator on COM1 at 9600 8N1: the SPACEBAR stops a 52 KB hex file
# (sent whole) a second or two in, "File Transfer Incomplete." shows, the line goes quiet at
# once (the simulator gets exactly what the session log says was sent) and the port works for the
# next send. Keys typed during a send (x would open EXIT, 6 Delete) never reach the main menu,
# whether the send is stopped or runs to its end.
source "$(dirname "$0")/lib.sh"
e2e_init send_abort
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
KPX="$(dirname "$KAVIM")/kpx"
[ -x "$KPX" ] || { echo "no kpx beside kavim"; exit 77; }

# make_hex NAME PROGRAMS READS: NAME.h compiled from PROGRAMS programs of READS statements.
make_hex() {
    local p i
    for ((p = 1; p <= $2; p++)); do
        printf 'PROGRAM %d\r\n' "$p"
        for ((i = 0; i < $3; i++)); do printf 'READ %d\r\n' $((1000 + i)); done
        printf 'STOP\r\n'
    done >"$W/$1.S"
    (cd "$W" && "$KPX" "$1.S" >/dev/null)
    [ -s "$W/$1.h" ] || { echo "kpx made no $1.h" >&2; exit 1; }
}
make_hex BIG 10 400     # 52 KB: 55 s at 9600
make_hex SMALL 1 60     # under 1 KB: the ring takes it at once
rm -f "$W"/*.S

start_sim interactive
start_on_sim "KAVIM_LOG=$W/session.log"

# sim_results: how many "result:" lines the simulator has printed.
sim_results() { grep -c "result:" "$W/sim.out" || true; }
sim_results_above() { [ "$(sim_results)" -gt "$1" ]; }

# sent_at_least N: the send window counts N bytes or more ("N of M bytes").
sent_at_least() {
    local n
    n="$(screen | grep -o '[0-9]* of [0-9]* bytes' | head -1 | cut -d' ' -f1)"
    [ "${n:-0}" -ge "$1" ]
}

# send_file NAME: item 1, NAME.h picked from the list, the transfer started with the SPACEBAR.
send_file() {
    keys 1
    wait_text "Choose the File to Send"
    local pos
    pos=$(ls "$W" | grep '\.h$' | sort -f | grep -n "^$1.h$" | cut -d: -f1)
    for ((i = 1; i < pos; i++)); do keys Down; done
    keys Enter
    wait_text "AUXI/F READ YES"
    keys Space
    wait_text "Transferring"
}

# --- The SPACEBAR stops a file sent whole; x and 6 typed first are discarded ---
before=$(sim_results)
send_file BIG
wait_text " of $(wc -c <"$W/BIG.h" | tr -d ' ') bytes"
poll_until "$E2E_WAIT" sent_at_least 1000 || fail "the send does not get going"   # about a second in
keys x
keys 6
keys Space
wait_text "File Transfer Incomplete." 3
# The session log has what the window last counted (the error window stands over it).
counted="$(grep -o 'send BIG.h: [0-9]* of' "$W/session.log" | cut -d' ' -f3)"
grep -q "send BIG.h: $counted of $(wc -c <"$W/BIG.h" | tr -d ' ') bytes, aborted$" "$W/session.log" ||
    fail "no log line for the stopped send: $(cat "$W/session.log")"
keys Enter
wait_text "Main Menu"
menu_took_keys
expect_none "Are You Sure" "a key typed during the send opened EXIT"
expect_none "Delete:" "a key typed during the send opened Delete"
# The simulator reports the file as incomplete once the line has been silent for 5 s.
poll_until "$E2E_WAIT" sim_results_above "$before"
got="$(grep -o 'received [0-9]* bytes' "$W/sim.out" | tail -1 | cut -d' ' -f2)"
[ -n "$got" ] || fail "the simulator reported nothing: $(cat "$W/sim.out")"
[ "${got:-0}" -lt 20000 ] || fail "the line went on after the SPACEBAR: $got bytes arrived"
[ "$got" = "$counted" ] || fail "the window counted $counted bytes, the simulator got $got"
tail -1 "$W/sim.out" | grep -q "result: FAULTY" || fail "the simulator took the stopped file as whole"

# --- A send that runs to its end: keys typed during it are discarded too ---
before=$(sim_results)
send_file SMALL
keys x
keys 6
poll_until "$E2E_WAIT" sim_results_above "$before"
tail -1 "$W/sim.out" | grep -q "result: OK" || fail "the port did not work after the stop: $(tail -3 "$W/sim.out")"
wait_text "Main Menu"
menu_took_keys
expect_none "Are You Sure" "a key typed during the send opened EXIT"
expect_none "Incomplete" "a whole send was reported incomplete"

quit_kavim
[ "$(wait_exit)" = 1 ] || fail "exit status is not 1"
e2e_done
