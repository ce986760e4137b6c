#!/usr/bin/env bash
# The editor's commands reached from tmux, each on its default key as tmux sends it, and the
# keys a terminal may lack through their Ctrl-] alternatives: movement, typing, lines, blocks,
# find and change, help, memory status, save (CR LF, the .te backup), quit and F10. Runs the
# editor alone (editor_demo, built beside kavim's build tree).
source "$(dirname "$0")/lib.sh"
e2e_init editor_keys
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
DEMO="${EDITOR_DEMO:-$(dirname "$KAVIM")/../bench/editor/editor_demo}"
[ -x "$DEMO" ] || { echo "editor_demo is not built ($DEMO)"; exit 77; }

{
    printf 'alpha beta gamma\n'
    for i in $(seq 2 40); do printf 'line %d\n' "$i"; done
} >"$W/KEYS.S"
cp "$W/KEYS.S" "$W/ORIGINAL"
printf '#!/bin/sh\nexec %q KEYS.S\n' "$DEMO" >"$W/demo.sh"
chmod +x "$W/demo.sh"
KAVIM="$W/demo.sh" start_kavim
wait_text "Line: 1"

status_shows() { row 24 | grep -qF -- "$1"; }
# status TEXT: waits until the status row (24) shows TEXT.
status() {
    poll_until "$E2E_WAIT" status_shows "$1" || fail "status row: expected \"$1\", got \"$(row 24)\""
}
# text ROW TEXT: waits until screen row ROW starts, inside the frame, with TEXT.
text() {
    poll_until "$E2E_WAIT" at_is "$1" 1 "$2" || fail "row $1: expected \"$2\", got \"$(row "$1")\""
}
# alt KEY...: Ctrl-] and the keys of an alternative.
alt() { keys C-]; keys "$@"; }

# --- movement ---
keys End;     status "Col: 17 "
keys Home;    status "Col: 1 "
keys C-Right; status "Col: 7 "
keys C-Left;  status "Col: 1 "
keys Right;   status "Col: 2 "
keys Left;    status "Col: 1 "
keys Down;    status "Line: 2 "
keys Up;      status "Line: 1 "
keys C-End;   status "Line: 40 "
keys C-Home;  status "Line: 1 "
keys NPage;   status "Line: 20 "
keys PPage;   status "Line: 1 "
keys Tab;     status "Col: 4 "
keys BTab;    status "Col: 1 "
alt e;        status "Col: 17 "    # End
alt h;        status "Col: 1 "     # Home
alt n;        status "Line: 20 "   # PgDn
alt u;        status "Line: 1 "    # PgUp
alt Tab;      status "Col: 1 "     # Shift-Tab
alt End;      status "Line: 40 "   # Ctrl-End
alt Home;     status "Line: 1 "    # Ctrl-Home
alt Right;    status "Col: 7 "     # Ctrl-Right
alt Left;     status "Col: 1 "     # Ctrl-Left

# --- typing and line editing ---
keys IC;      status "Insert "
keys -l X;    text 1 "Xalpha beta"
keys BSpace;  text 1 "alpha beta"
alt i;        status "Replace"     # Ins
keys -l Z;    text 1 "Zlpha beta"
keys Home DC; text 1 "lpha beta"
alt d;        text 1 "pha beta"    # Del
keys F9;      text 2 "          "
keys Down;    status "Line: 2 "
keys S-F9;    text 2 "line 2"
keys Up C-F5; status "Line: 2 "
text 1 "          "
text 2 "pha beta"
keys Up S-F9; text 1 "pha beta"
keys End M-s; text 2 "          "
keys Up M-j;  text 2 "line 2"
keys Home Enter; text 2 "pha beta"
text 1 "          "
keys BSpace;  text 1 "pha beta"
alt s 9;      text 1 "line 2"      # Shift-F9
alt c 5;      text 2 "line 2"      # Ctrl-F5
text 1 "          "
keys Up S-F9; text 1 "line 2"

# --- blocks ---
keys F8 F8 M-c; text 2 "line 2"    # a copy right after the block the cursor is in
text 3 "line 3"
keys F8 F8 M-d; text 2 "line 3"
keys Up F7 Right Right F7 M-d; text 1 "e 2"
keys F8 Down F8 Down Down M-m; text 1 "line 4"
text 3 "e 2"
status "Line: 3 "

# --- find and change ---
keys F5; status "Find String:"
keys -l "line 9"; keys Enter; status "A'll,B'ackward,F'orward:"
keys Enter     # found: the same question again, for the next match
keys Escape; status "Col: 2  Line: 8 "   # one right of the match, for the next search
keys F6; status "Change:"
keys -l "line 1"; keys Enter; status "To:"
keys -l "LINE 1"; keys Enter; status "A'll,B'lock:"
keys Enter; status "F1=Help"
keys C-Home; text 9 "LINE 10"
text 18 "LINE 19"
keys S-F6; status "Change:line 1"
keys -l "line 2"; keys Enter Enter Enter; status "(Y/N)"
keys -l N; keys Enter; status "(Y/N)"
keys Escape; status "F1=Help"
text 19 "line 20"
alt s 6; status "Change:"          # Shift-F6
keys Escape; status "F1=Help"

# --- help, memory status ---
keys F1; wait_text "HELP SCREEN #1"
keys NPage; wait_text "HELP SCREEN #2"
keys Escape; wait_gone "HELP SCREEN"
alt 1; wait_text "HELP SCREEN #1"
keys Escape; wait_gone "HELP SCREEN"
keys S-F5; status "Memory used for text: "
alt s 5; status "Memory used for text: "
keys Left; status "F1=Help"

# --- save and continue, then F10 ---
keys S-F3; status "FILE:KEYS.S"
keys Enter; status "F1=Help"
[ -e "$W/KEYS.te" ] || fail "no KEYS.te backup after the first save"
cmp -s "$W/KEYS.te" "$W/ORIGINAL" || fail "KEYS.te is not the file as it was"
head -c 40 "$W/KEYS.S" | od -c | grep -qF '\r  \n' || fail "KEYS.S has no CR LF line ends"
alt s 3; status "FILE:KEYS.S"       # Shift-F3
keys Escape; status "F1=Help"
keys -l q
keys F10; status "Do You Wish to Save the Modifications? (Y/N):"
keys -l n; keys Enter
wait_text "edit_file returned 10"

# --- quit with its question, through Ctrl-F3 and its alternative ---
cp "$W/ORIGINAL" "$W/KEYS.S"
tmux_stop
KAVIM="$W/demo.sh" start_kavim
wait_text "Line: 1"
keys -l x
alt c 3; status "Do You Wish to Save the Modifications?(Y/N):"
keys -l n; keys Enter
wait_text "edit_file returned -1"
cmp -s "$W/KEYS.S" "$W/ORIGINAL" || fail "quit without saving changed KEYS.S"

# --- F3: save and leave; Ctrl-F3 on an unchanged file leaves without a question ---
tmux_stop
KAVIM="$W/demo.sh" start_kavim
wait_text "Line: 1"
keys -l y
keys F3; status "FILE:KEYS.S"
keys Enter
wait_text "edit_file returned -1"
head -c 18 "$W/KEYS.S" | cmp -s - <(printf 'ylpha beta gamma\r\n') ||
    fail "F3 did not save: $(head -c 18 "$W/KEYS.S" | od -An -c)"
tmux_stop
KAVIM="$W/demo.sh" start_kavim
wait_text "Line: 1"
keys C-F3
wait_text "edit_file returned -1"

e2e_done
