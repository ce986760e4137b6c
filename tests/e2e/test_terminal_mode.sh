#!/usr/bin/env bash
# Terminal mode with the simulator on COM1: its text shows live inside the frame, more than 23
# lines scroll the client area while the title and prompt lines stay, any key clears, Esc
# leaves, and no key pressed in terminal mode reaches the line.
source "$(dirname "$0")/lib.sh"
e2e_init terminal_mode
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

start_sim interactive
printf '\xF8\x03\x80\x25\x00\x00\x08\x00\x00\x00\x01\x00' >"$W/TOV.CFG"
start_kavim "KAVIM_COM1=$SIM_PTY"
wait_text "Press any key to CONTINUE"
keys Enter
wait_text "Main Menu"
keys 8
wait_text "Terminal Mode"
expect_centred 0 "Terminal Mode"
expect_centred 24 "Press ESC to exit, Any Key to Clear"
expect_at 0 0 "╔"
expect_colours 0 0 80 "$WHITE" "$BLUE"
expect_colours 24 0 80 "$WHITE" "$BLUE"

# --- Live text at the top left of the client area ---
sim_cmd "text KT-5A READY"
wait_text "KT-5A READY"
expect_at 1 1 "KT-5A READY"
expect_colours 1 1 11 "$LIGHTGRAY" "$BLUE"
sim_cmd 'text tab>\t<'
wait_text "tab>"
expect_at 2 1 "tab>○<"       # TAB shows as its glyph (09h)
sim_cmd 'text high>\xb0\xdb\xe9\x81<'
wait_text "high>"
expect_at 3 1 "high>░█Θü<"   # bytes 80h-FFh show as their code page 437 glyphs

# --- Thirty lines: the client area scrolls under the fixed frame ---
for i in $(seq 1 30); do sim_cmd "text line $i of thirty"; done
wait_text "line 30 of thirty"
expect_at 22 1 "line 30 of thirty"       # the last text line; the cursor waits on row 23
expect_at 21 1 "line 29 of thirty"
expect_at 1 1 "line 9 of thirty "
expect_centred 0 "Terminal Mode"
expect_centred 24 "Press ESC to exit, Any Key to Clear"
expect_at 12 0 "║"
expect_at 12 79 "║"

# --- Any key clears; nothing typed reaches the line ---
keys a
wait_gone "of thirty"
expect_at 1 1 "                                                                              "
expect_centred 0 "Terminal Mode"
# Each key clears what came before it: the text is gone once the key has been taken.
n=0
for k in h e l l o Enter Tab F1 Space; do
    n=$((n + 1))
    sim_cmd "text before key $n"
    wait_text "before key $n"
    keys "$k"
    wait_gone "before key $n"
done
sim_cmd "text after the clear"
wait_text "after the clear"
expect_at 1 1 "after the clear"

# --- Esc leaves; the menu is back whole ---
keys Escape
wait_text "Main Menu"
expect_at 15 40 "(Current: COM1 ,8 , N , 1, 9600)"
expect_none "Terminal Mode" "the terminal window is still shown"
quit_kavim
[ "$(wait_exit)" = 1 ] || fail "exit status is not 1"
# The simulator reports every byte that reached it when it stops: there must be none.
stop_sim
grep -q "received [1-9]" "$W/sim.out" && fail "keys reached the line: $(grep received "$W/sim.out")"
e2e_done
