#!/usr/bin/env bash
# Item 9, the DOS shell, as a user coming from DOS meets it: after a compile with an error (the
# editor's "Last error" row on the screen) the shell starts on a clear screen with only "Type
# EXIT to return to KAVIM."; EXIT in capitals ends it as exit does, for sh (dash, through ENV)
# and for bash (through --rcfile), the user's own start-up files run first and stay as they
# were, and the start-up file made for the run is gone afterwards. Nothing of the editor is
# left on the terminal when KAVIM ends.
source "$(dirname "$0")/lib.sh"
e2e_init dos_shell
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

printf '\xF8\x03\x80\x25\x00\x00\x08\x00\x00\x00\x01\x00' >"$W/TOV.CFG"
printf 'PROGRAM 1\r\nGOTO\r\nSTOP\r\n' >"$W/BAD.S"
mkdir -p "$W/home" "$W/tmp"
printf 'FROM_BASHRC=bashrc-ran\nPS1="bash> "\n' >"$W/home/.bashrc"
printf 'FROM_ENV=env-ran\nPS1="dos> "\n' >"$W/home/shrc"
sums_before="$(cd "$W/home" && md5sum .bashrc shrc)"

# back_to_menu: the menu is back after the shell ended.
back_to_menu() { wait_text "Main Menu" && wait_gone "Type EXIT"; }

# --- sh (dash on Debian), with the user's ENV file ---
start_kavim "HOME=$W/home" "ENV=$W/home/shrc" "TMPDIR=$W/tmp" "COMSPEC=/bin/sh"
wait_text "Press any key to CONTINUE"
keys Escape
wait_text "Error initializing"   # no COM1 here; item 9 needs none
keys Enter
wait_text "Main Menu"

# A compile with an error leaves "Last error :" on row 22 while the editor runs.
keys 4
wait_text "BAD.S"
keys Enter
wait_text "F1=Help"
keys F10
wait_text "Detected in:"
keys Enter
wait_text ">>Syntax error"
keys C-] c 3        # Ctrl-F3: leave the editor
wait_text "Main Menu"

keys 9
wait_text "dos>"
[ "$(row 2 | sed 's/ *$//')" = "Type EXIT to return to KAVIM." ] || fail "row 2: $(row 2)"
screen | grep -qF "Last error" && fail "the editor's row is on the shell's screen"
[ -z "$(row 0 | tr -d ' ')$(row 1 | tr -d ' ')" ] || fail "the shell's screen is not clear above the message"
ls "$W/tmp" | grep -q . || fail "no start-up file made for the shell"
keys -l 'echo "[$FROM_ENV]"'
keys Enter
wait_text "[env-ran]"
keys -l 'echo "ENV is [$ENV]"'   # the user's ENV is back for shells started from this one
keys Enter
wait_text "ENV is [$W/home/shrc]"
keys -l "EXIT"
keys Enter
back_to_menu
[ -z "$(ls -A "$W/tmp")" ] || fail "left in TMPDIR: $(ls -A "$W/tmp")"

keys 9                    # exit in small letters ends it as before
wait_text "dos>"
keys -l "exit"
keys Enter
back_to_menu
quit_kavim
status="$(wait_exit)"
[ "$status" = 1 ] || fail "exit status $status, expected 1"
wait_text "KAVIM-ENDED"
screen | grep -qF "Last error" && fail "the editor's row is left on the terminal after KAVIM ended"
tmux_stop

# --- bash: ~/.bashrc through --rcfile ---
rm -f "$W/status"
start_kavim "HOME=$W/home" "TMPDIR=$W/tmp" "COMSPEC=/bin/bash"
wait_text "Press any key to CONTINUE"
keys Escape
wait_text "Error initializing"
keys Enter
wait_text "Main Menu"
keys 9
wait_text "bash>"
keys -l 'echo "[$FROM_BASHRC]"'
keys Enter
wait_text "[bashrc-ran]"
keys -l "EXIT"
keys Enter
back_to_menu
quit_kavim
status="$(wait_exit)"
[ "$status" = 1 ] || fail "exit status $status, expected 1"

[ "$(cd "$W/home" && md5sum .bashrc shrc)" = "$sums_before" ] || fail "the user's start-up files changed"
[ -z "$(ls -A "$W/tmp")" ] || fail "left in TMPDIR: $(ls -A "$W/tmp")"
e2e_done
