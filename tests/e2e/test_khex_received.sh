#!/usr/bin/env bash
# A hex file received from the instrument through item 2 goes through khex: check finds it
# clean, show lists its programs, source recovers a source; that source opens in item 4 and
# F10 compiles it to the same bytes the instrument sent.
source "$(dirname "$0")/lib.sh"
e2e_init khex_received
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
: "${KHEX:?KHEX must name the khex program}"
KPX="$(dirname "$KHEX")/kpx"
EXAMPLES="$(cd "$(dirname "$0")/../../examples" && pwd)"

# The file the instrument holds: the examples' statements, compiled outside the work folder.
mkdir -p "$W/instrument"
cp "$EXAMPLES/statemnt.S" "$W/instrument/"
(cd "$W/instrument" && "$KPX" statemnt.S >/dev/null)
[ -s "$W/instrument/statemnt.h" ] || fail "kpx wrote no hex file for statemnt.S"

start_sim interactive
printf '\xF8\x03\x80\x25\x00\x00\x08\x00\x00\x00\x01\x00' >"$W/TOV.CFG"
start_kavim "KAVIM_COM1=$SIM_PTY" "PATH=/usr/bin:/bin"
wait_text "Press any key to CONTINUE"
keys Enter
wait_text "Main Menu"

# --- Item 2: receive it ---
keys 2
wait_text "Receive Hex File"
keys -l "got"
keys Enter
wait_text "AUX I/F, WRITE"
sim_cmd "hex $W/instrument/statemnt.h"
wait_text "Main Menu"
got="$(find "$W" -maxdepth 1 -iname 'got.h' | head -1)"
[ -n "$got" ] || fail "no received hex file: $(ls "$W")"

# --- khex on what came in ---
"$KHEX" check "$got" >"$W/check.out" || fail "khex check: $(cat "$W/check.out")"
"$KHEX" show "$got" >"$W/show.out" || fail "khex show failed"
grep -q "^Program 0  367 bytes" "$W/show.out" || fail "khex show: $(head -20 "$W/show.out")"
grep -q "READ 1000 AND 0FF00 OR 1 REPT" "$W/show.out" || fail "khex show lists no statements"
(cd "$W" && "$KHEX" source "$got" -o REC.S 2>"$W/source.err") || fail "khex source: $(cat "$W/source.err")"
grep -q "^PROGRAM 0$" "$W/REC.S" || fail "REC.S: $(head -5 "$W/REC.S")"

# --- Item 4: open the recovered source and compile it ---
keys 4
wait_text "File to Edit/Compile"
wait_text "REC.S"
keys Enter
wait_text "F1=Help"
expect_at 1 1 "! Source recovered by khex"
compile_clean_and_leave_editor
hex="$(find "$W" -maxdepth 1 -iname 'rec.h' | head -1)"
[ -n "$hex" ] || fail "no hex file from the compile of REC.S: $(ls "$W")"
cmp -s "$hex" "$W/instrument/statemnt.h" || fail "REC.S compiles to other bytes than the instrument sent"
cmp -s "$hex" "$got" || fail "REC.S compiles to other bytes than item 2 received"
quit_kavim
wait_exit >/dev/null
e2e_done
