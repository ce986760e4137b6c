#!/usr/bin/env bash
# The edit-compile loop of item 4, as a test engineer goes through it: no sources yet, so
# "No Files Found" and "Edit File to Create"; a new file typed, saved and reopened from the pick
# list; F10 with a syntax error lands on its line with the message on row 22; the fix, F10,
# "No Errors" and "Last error : NONE"; quitting the editor brings the main menu back. kpx is the
# one beside kavim (PATH holds none).
source "$(dirname "$0")/lib.sh"
e2e_init edit_compile
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

printf '\xF8\x03\x80\x25\x00\x00\x08\x00\x00\x00\x01\x00' >"$W/TOV.CFG"
start_kavim "PATH=/usr/bin:/bin"
wait_text "Press any key to CONTINUE"
keys Escape
wait_text "Error initializing"   # COM1 is no device here; the loop needs no line
keys Enter
wait_text "Main Menu"

# The editor's status row shows its line number as "Line: N".
status_line_is() { row 24 | grep -qE "Line: *$1( |$)"; }
expect_line() {
    poll_until "$E2E_WAIT" status_line_is "$1" || fail "the status row does not show line $1: $(row 24)"
}
# expect_last_error TEXT: row 22 reads "    Last error : TEXT" and nothing after it.
row_is() { [ "$(row "$1")" = "$2" ]; }
expect_last_error() {
    local want
    want="$(printf '%-80s' "    Last error : $1")"
    poll_until "$E2E_WAIT" row_is 22 "$want" || fail "row 22: expected \"$want\", got \"$(row 22)\""
}
# Ctrl-] then a key: the README's way to the modified function keys (s 3 is Shift-F3).
alt_key() { keys C-]; keys "$@"; }

# --- Item 4 with no sources: No Files Found, then the name of a new file ---
keys 4
wait_text "No Files Found"
keys Enter
wait_text "Edit File to Create"
keys -l prog
keys Enter
# The editor placeholder of earlier builds returns at once: nothing more to test then.
for i in $(seq 1 60); do
    screen | grep -qF "File does not exist" && break
    if screen | grep -qF "Main Menu"; then
        echo "the editor of this build is a placeholder: the edit-compile loop is not tested"
        exit 77
    fi
    sleep 0.05
done
wait_text "File does not exist, Do you want to create a new file?(Y/N):"
keys y
wait_text "F1=Help"
expect_last_error "NONE"

# --- Type a source with an error on line 3, save it (Shift-F3, FILE: prog.S), quit ---
for l in "PROGRAM 1" "READ 1000" "GOTO"; do
    keys -l "$l"
    keys Enter
done
keys -l "STOP"
alt_key s 3
wait_text "FILE:"
keys Enter
wait_gone "FILE:"
wait_file "$W/PROG.S" || ls "$W" >&2
[ "$(cat "$W/PROG.S" 2>/dev/null)" = "$(printf 'PROGRAM 1\r\nREAD 1000\r\nGOTO\r\nSTOP\r')" ] ||
    fail "PROG.S holds $(od -c "$W/PROG.S" 2>/dev/null | head -5)"
alt_key c 3
wait_text "Main Menu"

# --- Reopen it from the pick list: the text is back ---
keys 4
wait_text "File to Edit/Compile"
wait_text "PROG.S"
keys Enter
wait_text "F1=Help"
expect_at 1 1 "PROGRAM 1"
expect_at 3 1 "GOTO"

# --- F10: ERRORS in PROG.S, back on line 3 with the message ---
keys F10
wait_text "Detected in:"
expect_centred 10 "ERRORS" 30 25
expect_centred 14 "PROG.S" 30 25
keys Enter
wait_text "F1=Help"
expect_line 3
expect_last_error "     >>Syntax error"
[ -e "$W/COMPILE.STS" ] && fail "COMPILE.STS is left behind"

# --- The fix: READ 2000 over GOTO, F10, save it (Y, FILE:), No Errors, line 1, NONE ---
keys Home
keys -l "READ 2000"
keys F10
wait_text "Do You Wish to Save the Modifications? (Y/N):"
keys Enter
wait_text "FILE:"
keys Enter
wait_text "No Errors"
expect_centred 12 "No Errors" 30 25
expect_centred 13 "Detected" 30 25
keys Enter
wait_text "F1=Help"
expect_line 1
expect_last_error "NONE"
[ -e "$W/PROG.h" ] || [ -e "$W/prog.h" ] || fail "no hex file after the clean compile"
[ -e "$W/PROG.te" ] || fail "the first save of the reopened file made no PROG.te backup"

# --- Quit the editor: the main menu with its double frame ---
alt_key c 3
wait_text "Main Menu"
expect_at 0 0 "╔"
expect_at 9 5 "4) Edit/Compile a Source File."
quit_kavim
status="$(wait_exit)"
[ "$status" = 1 ] || fail "exit status $status, expected 1"
e2e_done
