#!/usr/bin/env bash
# Files across the line with the simulator on COM1 at 9600 8N1: item 1 sends a hex file that
# kt5sim checks ("result: OK"), items 2 and 3 receive a hex file and a source file byte for
# byte, and an aborted receive leaves the older file of that name as it was.
source "$(dirname "$0")/lib.sh"
e2e_init file_transfers
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
SAMPLES="$(cd "$(dirname "$0")/../../sim/samples" && pwd)"

start_sim interactive
cp "$SAMPLES/demo.h" "$W/demo.h"
printf '\xF8\x03\x80\x25\x00\x00\x08\x00\x00\x00\x01\x00' >"$W/TOV.CFG"
start_kavim "KAVIM_COM1=$SIM_PTY"
wait_text "Press any key to CONTINUE"
keys Enter
wait_text "Main Menu"

# --- Item 1: the pick list of .H files, the prompt, the send ---
keys 1
wait_text "Choose the File to Send"
expect_at 12 23 "demo.h"
keys Enter
wait_text "AUXI/F READ YES"
expect_centred 9 "On the KT-5A Press:"
expect_centred 13 "Then hit the SPACEBAR"
keys Space
wait_in_file "$W/sim.out" "result:"
grep -q "result: OK" "$W/sim.out" || fail "kt5sim did not report OK: $(cat "$W/sim.out")"
wait_text "Main Menu"

# --- Item 2: receive a hex file; the instrument starts after the name is given ---
keys 2
wait_text "Receive Hex File"
keys -l "Got hex"
expect_at 12 37 "GOT HEX"
keys Enter
wait_text "AUX I/F, WRITE"
sim_cmd "hex $SAMPLES/demo.h"
wait_text "Main Menu"
if cmp -s "$SAMPLES/demo.h" "$W/Gothex.h"; then :; else
    fail "Gothex.h differs from what the simulator sent: $(ls "$W")"
fi

# --- Item 3: receive a source file; it ends about a second after the last byte ---
keys 3
wait_text "Receive Source File"
keys -l "prog"
keys Enter
wait_text "AUX I/F , PROGM"
sim_cmd "source $SAMPLES/demo.S"
wait_text "$(wc -c <"$SAMPLES/demo.S" | tr -d ' ') bytes" 5
wait_text "Main Menu" 5
cmp -s "$SAMPLES/demo.S" "$W/prog.S" || fail "prog.S differs from what the simulator sent"

# --- An aborted receive keeps the older file ---
printf 'older\r\n' >"$W/OLD.h"
keys 2
wait_text "Receive Hex File"
keys -l "old"
keys Enter
wait_text "AUX I/F, WRITE"
sim_cmd 'text :0300000001020309'       # a record, and no end line
wait_text "bytes"
keys Space
wait_text "Main Menu"
[ "$(cat "$W/OLD.h")" = $'older\r' ] || fail "OLD.h changed: $(od -c "$W/OLD.h" | head -3)"
ls "$W" | grep -q '\$\$\$' && fail "a temporary file was left: $(ls "$W")"

quit_kavim
[ "$(wait_exit)" = 1 ] || fail "exit status is not 1"
e2e_done
