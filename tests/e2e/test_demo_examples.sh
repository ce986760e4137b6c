#!/usr/bin/env bash
# The demo's folder as run-demo fills it: every example shows in item 4's pick list (DOS names)
# and compiles there with "No Errors Detected", the one that includes regs.inc too; each leaves
# its hex file, which item 1 then lists.
source "$(dirname "$0")/lib.sh"
e2e_init demo_examples
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
root="$(cd "$(dirname "$0")/../.." && pwd)"

"$root/run-demo" --fill "$W" || fail "run-demo --fill"
mapfile -t sources < <(cd "$root/examples" && ls *.S)
[ ${#sources[@]} -ge 4 ] || fail "examples: ${sources[*]}"
# The pick list's order: names compared with letters in one case (demo.S from the samples too).
mapfile -t listed < <(cd "$W" && ls *.S | LC_ALL=C sort -f)

start_kavim
wait_text "Press any key to CONTINUE"
keys Escape
wait_text "Error initializing"   # no COM1 here: compiling needs no line
keys Enter
wait_text "Main Menu"

# The result window of a compile ("ERRORS" alone is no sign: a source may hold the word).
compile_shown() { screen | grep -qE "No Errors|Detected in:"; }

for name in "${sources[@]}"; do
    keys 4
    wait_text "File to Edit/Compile"
    for s in "${listed[@]}"; do
        poll_until "$E2E_WAIT" on_screen "$s" || fail "$s is not in the pick list"
    done
    for i in "${!listed[@]}"; do
        [ "${listed[$i]}" = "$name" ] && break
        keys Down
    done
    keys Enter
    wait_text "F1=Help" || break
    keys F10
    poll_until "$E2E_WAIT" compile_shown
    on_screen "No Errors" || fail "$name does not compile in item 4"
    keys Enter
    wait_text "F1=Help"
    keys C-] c 3      # Ctrl-F3: leave the editor
    wait_text "Main Menu"
    hex="${name%.*}.h"
    [ -f "$W/$hex" ] || fail "no $hex after compiling $name"
done

keys 1
wait_text "Choose the File to Send"
poll_until "$E2E_WAIT" on_screen "programs.h" || fail "item 1 does not list programs.h"
keys Escape
wait_text "Main Menu"
quit_kavim
status="$(wait_exit)"
[ "$status" = 1 ] || fail "exit status $status, expected 1"
e2e_done
