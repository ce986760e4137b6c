#!/usr/bin/env bash
# TOV.CFG as start-up finds it: 11 bytes give the Rebuild window and then the setup menus,
# after which the file has its 12 bytes again; bytes after the twelfth are ignored; a read-only
# file gives error 3 and the settings chosen hold for the run, the file left as it was.
#
# The read-only case needs a user the file's permissions bind. CI runs as root, whom chmod does
# not stop, so there KAVIM runs under the nobody account (setpriv) in a directory it may write;
# without setpriv the case is skipped. The nobody account runs a copy of kavim in the scratch
# directory, since a build under /root is out of its reach.
source "$(dirname "$0")/lib.sh"
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

# --- 11 bytes: "Press Any Key to Rebuild.", then the setup menus ---
e2e_init cfg_short
printf '\xF8\x03\x80\x25\x00\x00\x08\x00\x00\x00\x01' >"$W/TOV.CFG"
start_kavim
wait_text "Press any key to CONTINUE"
keys Enter
wait_text "Press Any Key to Rebuild."
expect_centred 10 "Error reading"
expect_centred 11 "configuration file."
expect_centred 14 "Press Any Key to Rebuild."
expect_colours 7 25 30 "$WHITE" "$RED"
keys Enter
answer_setup 2 2 2 1 1
wait_text "Error initializing"     # COM2 here is a device that does not exist
keys Enter
wait_text "Main Menu"
expect_at 15 40 "(Current: COM2 ,7 , O , 2, 1200)"
got="$(hexdump "$W/TOV.CFG")"
[ "$got" = "F8 02 B0 04 00 00 07 00 01 00 02 00" ] || fail "TOV.CFG holds $got"
quit_kavim
wait_exit >/dev/null
tmux_stop
rm -rf "$W"

# --- 15 bytes: the first twelve are the settings, nothing is asked ---
e2e_init cfg_long
printf '\xF8\x02\x60\x09\x00\x00\x07\x00\x03\x00\x02\x00\x41\x42\x43' >"$W/TOV.CFG"
start_kavim
wait_text "Press any key to CONTINUE"
keys Enter
wait_text "Error initializing"
keys Enter
wait_text "Main Menu"
expect_at 15 40 "(Current: COM2 ,7 , E , 2, 2400)"
expect_none "Setup Menu" "a setup menu came up for a long TOV.CFG"
[ "$(wc -c <"$W/TOV.CFG" | tr -d ' ')" = 15 ] || fail "the long TOV.CFG was rewritten"
quit_kavim
wait_exit >/dev/null
tmux_stop
rm -rf "$W"

# --- read-only: error 3, the answers used for the run, the file untouched ---
e2e_init cfg_readonly
printf '\xF8\x02\xB0\x04\x00\x00\x07\x00\x03\x00\x02\x00' >"$W/TOV.CFG"
chmod 444 "$W/TOV.CFG"
if [ "$(id -u)" = 0 ]; then
    if ! command -v setpriv >/dev/null; then
        echo "running as root without setpriv: the read-only case cannot be shown"
        exit 77
    fi
    chmod 777 "$W"
    KAVIM_AS=(setpriv --reuid=nobody --regid="$(id -gn nobody)" --clear-groups)
    # The build may lie where nobody cannot reach it (a clone under /root): run a copy.
    cp "$KAVIM" "$W/kavim"
    chmod 755 "$W/kavim"
    KAVIM="$W/kavim"
else
    KAVIM_AS=()
fi
# start_kavim runs "env ... kavim"; the account change goes in front of it.
KAVIM_REAL="$KAVIM"
cat >"$W/as-user.sh" <<EOF
#!/bin/sh
exec ${KAVIM_AS[*]} $(printf '%q' "$KAVIM_REAL")
EOF
chmod 755 "$W/as-user.sh"
KAVIM="$W/as-user.sh"
start_kavim
wait_text "Press any key to CONTINUE"
keys Enter
wait_text "Setup Menu #1"        # "r+b" fails: taken as missing, no Rebuild window
screen | grep -qF "Rebuild" && fail "the read-only file was taken as short"
answer_setup 1 3 1 2 4
wait_text "session ONLY."
expect_centred 9 "Error Writing"
expect_centred 10 "Configuration File to Disk"
expect_centred 12 "COM Port settings"
expect_centred 13 "are effective for this"
expect_centred 14 "session ONLY."
expect_centred 16 "Press Any Key to Continue"
keys Enter
wait_text "Error initializing"     # COM1 here is a device that does not exist
# The reason stands under the window, on the bottom rows: the device and what to do.
wait_text "no-such-com1"
bottom="$(for r in 18 19 20 21 22 23 24; do echo "$(row $r | sed 's/^ *//; s/ *$//')"; done | tr '\n' ' ')"
[[ "$bottom" == *"COM1: Serial device $W/no-such-com1 does not exist."* ]] || fail "bottom rows: $bottom"
[[ "$bottom" == *"--list-devices"* ]] || fail "no way to the device list on the bottom rows: $bottom"
keys Enter
wait_text "Main Menu"
expect_none "no-such-com1" "the reason stayed after the window"
expect_at 15 40 "(Current: COM1 ,8 , N , 1, 9600)"
got="$(hexdump "$W/TOV.CFG")"
[ "$got" = "F8 02 B0 04 00 00 07 00 03 00 02 00" ] || fail "the read-only TOV.CFG changed: $got"
ls "$W" | grep -qi 'tov\.\$\$\$' && fail "a temporary settings file was left behind"
quit_kavim
[ "$(wait_exit)" = 1 ] || fail "exit status is not 1"
wait_text "KAVIM-ENDED"
screen | grep -qF "KAVIM_COM1" || fail "the reason COM1 could not be opened is not left on the terminal"
e2e_done
