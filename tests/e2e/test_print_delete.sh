#!/usr/bin/env bash
# Item 5 prints a source file byte for byte into the LPT1 file; item 6 deletes a file only
# after "y" to "Are you sure? (y/n)".
source "$(dirname "$0")/lib.sh"
e2e_init print_delete
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

printf '\xF8\x03\x80\x25\x00\x00\x08\x00\x00\x00\x01\x00' >"$W/TOV.CFG"
printf 'PROGRAM 1\r\n\tSTEP 1\r\n\x0c\xb0END\r\n' >"$W/demo.S"
printf 'x' >"$W/AAA.TMP"     # sorts first in the list of every file
start_kavim
wait_text "Press any key to CONTINUE"
keys Enter
wait_text "Error initializing"     # no COM1 here: these items need no line
keys Enter
wait_text "Main Menu"

# --- Item 5: the list of .S files, then the bytes to LPT1 ---
keys 5
wait_text "File to Print?"
expect_at 12 23 "demo.S"   # a list of one name: 3 rows, centred
keys Enter
wait_text "Main Menu"
wait_file "$W/lpt1.out"
cmp -s "$W/demo.S" "$W/lpt1.out" || fail "the printout differs: $(od -c "$W/lpt1.out" | head -3)"

# --- Item 6: n keeps the file, y deletes it ---
for answer in n y; do
    keys 6
    wait_text "Choose File to Delete"
    keys Enter
    wait_text "Are you sure? (y/n)"
    expect_centred 10 "Delete:" 25 27
    expect_centred 11 "AAA.TMP" 25 27
    keys q
    wait_still
    on_screen "Are you sure? (y/n)" || fail "a key other than y or n ended the question"
    keys "$answer"
    wait_text "Main Menu"
    if [ "$answer" = n ]; then
        [ -e "$W/AAA.TMP" ] || fail "n deleted the file"
    else
        [ -e "$W/AAA.TMP" ] && fail "y did not delete the file"
    fi
done

quit_kavim
[ "$(wait_exit)" = 1 ] || fail "exit status is not 1"
e2e_done
