#!/usr/bin/env bash
# Settings on a first start: no TOV.CFG gives Setup Menu #1 to #5 at their places over the
# welcome window; the answers 1, 3, 1, 2, 4 write the 12 bytes of COM1 9600 8N1 and show in the
# status line. Item 7 then moves the port to COM2, a device that does not exist (error 4, the
# menu runs on), and back to COM1 at new settings, where the simulator's text arrives again.
source "$(dirname "$0")/lib.sh"
e2e_init setup_menus
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

start_sim interactive
start_kavim "KAVIM_COM1=$SIM_PTY" "KAVIM_COM2=$W/no-such-com2"

wait_text "Press any key to CONTINUE"
keys Enter

# Window n (20 x 10) at (left, top); its title on window row title_row, its colour bg.
check_setup_window() {  # n left top title_row bg question question_row
    local title="Setup Menu #$1"
    wait_text "$title"
    expect_centred $(($3 + $4)) "$title" 20 "$2"
    expect_centred $(($3 + $7)) "$6" 20 "$2"
    expect_colours $(($3 + $7)) $(($2 + (20 - ${#6}) / 2)) ${#6} "$WHITE" "$5"
    expect_at "$3" "$2" "╔══════════════════╗"
    expect_colours "$3" "$2" 20 "$LIGHTGRAY" "$5"
}
check_setup_window 1 20 5 1 "$RED" "COM port?" 3
expect_at 11 23 "(1) COM1"
expect_at 12 23 "(2) COM2"
expect_centred 24 "Press any key to CONTINUE"     # the welcome window lies under the menus
keys 5 a 1
check_setup_window 2 22 7 2 "$BROWN" "Parity?" 4
expect_at 13 25 "1) Even"
expect_at 15 25 "3) None"
keys 3
check_setup_window 3 24 9 2 "$GREEN" "Stop Bits?" 4
expect_at 16 27 "1) 1 Stop Bit"
keys 1
check_setup_window 4 26 11 2 "$BLUE" "Data Bits?" 4
expect_at 19 29 "2) 8 Data Bits"
keys 2
check_setup_window 5 28 13 1 "$MAGENTA" "Baud Rate?" 3
expect_at 18 31 "1) 1200"
expect_at 21 31 "4) 9600"
# All five stay on the screen, cascading down and to the right: each one's top-left corner
# shows beside the next (the titles of #2 to #4 lie under the top frame of the next one).
expect_centred 6 "Setup Menu #1" 20 20
for n in 0 1 2 3; do expect_at $((5 + 2 * n)) $((20 + 2 * n)) "╔═"; done
[ "$(bell_count)" = 0 ] || fail "ignored keys in the setup menus made a sound"
keys 4

wait_text "Main Menu"
expect_at 15 40 "(Current: COM1 ,8 , N , 1, 9600)"
got="$(hexdump "$W/TOV.CFG")"
[ "$got" = "F8 03 80 25 00 00 08 00 00 00 01 00" ] || fail "TOV.CFG holds $got"

expect_none "Error initializing" "COM1 on the simulator did not open"

# --- Item 7: COM2, whose device does not exist: error 4, the menu runs on ---
keys 7
answer_setup 2 3 1 2 4
wait_text "Error initializing"
expect_centred 10 "Error initializing"
expect_centred 11 "COM Port."
expect_centred 13 "Reconfigure COM Port."
keys Enter
wait_text "Main Menu"
expect_at 15 40 "(Current: COM2 ,8 , N , 1, 9600)"
got="$(hexdump "$W/TOV.CFG")"
[ "$got" = "F8 02 80 25 00 00 08 00 00 00 01 00" ] || fail "TOV.CFG holds $got after COM2"
keys 8                           # terminal mode runs, and shows nothing, without a port
wait_text "Terminal Mode"
keys Escape
wait_text "Main Menu"

# --- Item 7 again: COM1 at 4800, even parity, two stop bits, 7 data bits ---
keys 7
answer_setup 1 1 2 1 3
wait_gone "Setup Menu"
wait_text "Main Menu"
expect_none "Error initializing" "COM1 did not open again"
expect_at 15 40 "(Current: COM1 ,7 , E , 2, 4800)"
got="$(hexdump "$W/TOV.CFG")"
[ "$got" = "F8 03 C0 12 00 00 07 00 03 00 02 00" ] || fail "TOV.CFG holds $got after COM1 4800"
keys 8
wait_text "Terminal Mode"
sim_cmd "text back on COM1"
wait_text "back on COM1"
keys Escape
wait_text "Main Menu"

quit_kavim
[ "$(wait_exit)" = 1 ] || fail "exit status is not 1"
e2e_done
