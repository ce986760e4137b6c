#!/usr/bin/env bash
# The first walk through KAVIM: the welcome window's texts and colours, any key (Esc) to the
# main menu, its items and status line, the beep of an unknown key, the DOS shell and back,
# X n, X y with exit status 1, and the terminal left as it was found.
source "$(dirname "$0")/lib.sh"
e2e_init startup_walk
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

start_sim interactive
printf '\xF8\x03\x80\x25\x00\x00\x08\x00\x00\x00\x01\x00' >"$W/TOV.CFG"
start_kavim "KAVIM_COM1=$SIM_PTY" "COMSPEC=/bin/sh" "PS1=dos> "

# --- The welcome window ---
wait_text "Press any key to CONTINUE"
expect_centred 9 "Welcome to the:"
expect_centred 10 "Orvane."
expect_centred 12 "For the Vendal KT-5A."
expect_centred 13 "Version 2.10A"
expect_centred 24 "Press any key to CONTINUE"
expect_at 0 0 "╔"
expect_at 0 79 "╗"
expect_at 24 0 "╚"
expect_at 5 0 "║"
expect_colours 9 32 15 "$WHITE" "$BLACK"
expect_colours 24 27 25 "$LIGHTRED" "$BLUE"
expect_colours 0 0 10 "$WHITE" "$BLACK"
[ -n "$(text_at 20 1 78 | tr -d ' ')" ] || fail "row 20 carries no notice"
[ -n "$(text_at 22 1 78 | tr -d ' ')" ] || fail "row 22 carries no notice"

# --- Esc continues like any key; the main menu ---
keys Escape
wait_text "Main Menu"
items=("1) Send Hex File to KT-5A." "2) Receive Hex File from KT-5A."
       "3) Receive Source File from KT-5A." "4) Edit/Compile a Source File."
       "5) Print a Source File." "6) Delete a file." "7) Change COM Port Configuration."
       "8) Terminal Communication with KT-5A." "9) Spawn a DOS shell." "X) EXIT Program.")
for i in "${!items[@]}"; do
    expect_at $((3 + 2 * i)) 5 "${items[$i]}"
    expect_colours $((3 + 2 * i)) 5 ${#items[$i]} "$LIGHTGRAY" "$BLUE"
done
expect_at 1 35 "Main Menu"
expect_colours 1 35 9 "$WHITE" "$BLUE"
expect_at 22 34 "Select 1 - 9"
expect_colours 22 34 12 "$YELLOW" "$RED"
expect_at 15 40 "(Current: COM1 ,8 , N , 1, 9600)"
expect_at 0 0 "╔══"
expect_at 24 78 "═╝"
expect_colours 0 0 80 "$YELLOW" "$BLUE"
expect_colours 12 40 39 "$WHITE" "$BLUE"

# --- An unknown key beeps and changes nothing ---
menu="$(screen)"
keys z
expect_bells 1
wait_screen_is "$menu" "the menu changed after an unknown key"
keys 0
expect_bells 2
keys F5
expect_bells 3
wait_screen_is "$menu" "the menu changed after F5"

# --- X, n: back to the menu ---
keys X
wait_text "Are You Sure? (y/n)"
expect_at 12 30 "Are You Sure? (y/n)"
expect_at 11 37 "EXIT"
expect_colours 12 30 19 "$WHITE" "$RED"
expect_colours 11 37 4 "$YELLOW" "$RED"
keys q Enter
wait_still
expect_at 12 30 "Are You Sure? (y/n)"
keys n
wait_gone "Are You Sure?"
wait_screen_is "$menu" "the menu is not as it was after X n"
expect_bells 3

# --- 9: the DOS shell, and the whole menu repainted afterwards ---
keys 9
wait_text "Type EXIT to return to KAVIM."
wait_text "dos>"
keys -l "echo from-the-shell"
keys Enter
wait_text "from-the-shell"
keys -l "exit"
keys Enter
wait_text "Main Menu"
wait_screen_is "$menu" "the menu is not repainted whole after the DOS shell"

# --- X, y: exit status 1 and the terminal as it was ---
keys x
wait_text "Are You Sure? (y/n)"
keys y
status="$(wait_exit)"
[ "$status" = 1 ] || fail "exit status $status, expected 1"
wait_text "KAVIM-ENDED"
screen | grep -qF "Main Menu" && fail "the menu is still on the screen after the exit"
# The normal screen is back: as the DOS shell left it (item 9 starts it on a clear screen).
screen | grep -qF "from-the-shell" || fail "the terminal's normal screen is not back"
cmp -s "$W/before.stty" "$W/after.stty" || fail "tty modes differ: $(cat "$W/before.stty") / $(cat "$W/after.stty")"
[ "$(tmx display -p -t kavim '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
[ "$(tmx display -p -t kavim '#{cursor_flag}')" = 1 ] || fail "the cursor is left hidden"
[ "$(tmx display -p -t kavim '#{keypad_flag}')" = 0 ] || fail "keypad mode is left on"

e2e_done
