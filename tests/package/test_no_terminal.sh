#!/usr/bin/env bash
# kavim --help, --version and --list-devices answer without touching the terminal: without a
# controlling terminal (setsid, input from /dev/null) and on a terminal of their own (script
# gives them a pty), the output is the text alone: no escape sequence of a screen set-up, exit
# status 0. kt5sim --version the same. Without a terminal on standard input or output (a
# script, cron, output into a file) kavim itself refuses to start, before it writes anything.
#
# Arguments: KAVIM KT5SIM VERSION
set -euo pipefail
export LC_ALL=C.UTF-8 TERM=xterm-256color
kavim="$1" kt5sim="$2" version="$3"
fails=0
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
scratch="$(mktemp -d "${TMPDIR:-/tmp}/kavim-options.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"    # a kavim that started would write TOV.CFG here

has_escape() { LC_ALL=C grep -q $'\x1b' "$1"; }

# run NAME CMD...: without a controlling terminal; sets $status, output in NAME.out/.err.
run() {
    local name="$1"
    shift
    status=0
    timeout 5 setsid -w "$@" </dev/null >"$name.out" 2>"$name.err" || status=$?
}

run help "$kavim" --help
[ "$status" -eq 0 ] || fail "kavim --help: status $status"
[ "$(head -1 help.out)" = "Usage: kavim [--com1 DEVICE] [--com2 DEVICE] [--log FILE]" ] || fail "kavim --help printed: $(head -3 help.out)"
[ -s help.err ] && fail "kavim --help wrote on standard error: $(cat help.err)"
has_escape help.out && fail "kavim --help wrote escape sequences"

run version "$kavim" --version
[ "$status" -eq 0 ] || fail "kavim --version: status $status"
[ "$(cat version.out)" = "kavim $version" ] || fail "kavim --version printed: $(cat version.out)"
[ -s version.err ] && fail "kavim --version wrote on standard error: $(cat version.err)"

run list "$kavim" --list-devices
[ "$status" -eq 0 ] || fail "kavim --list-devices: status $status"
grep -qE '^(Serial devices|No serial devices)' list.out || fail "kavim --list-devices printed: $(head -3 list.out)"
has_escape list.out && fail "kavim --list-devices wrote escape sequences"

# No terminal: status 2 and one line on standard error, nothing on standard output.
run plain "$kavim"
[ "$status" -eq 2 ] || fail "kavim without a terminal: status $status"
[ -s plain.out ] && fail "kavim without a terminal wrote on standard output: $(od -c plain.out | head -3)"
grep -q '^kavim: needs a terminal' plain.err || fail "kavim without a terminal said: $(cat plain.err)"
run option "$kavim" --com1 /dev/ttyUSB0
[ "$status" -eq 2 ] && [ ! -s option.out ] || fail "kavim --com1 without a terminal: status $status"

run sim "$kt5sim" --version
[ "$status" -eq 0 ] || fail "kt5sim --version: status $status"
[ "$(cat sim.out)" = "kt5sim $version" ] || fail "kt5sim --version printed: $(cat sim.out)"

# On a terminal: what reaches it is the text and the line ends the pty adds, nothing more.
if command -v script >/dev/null; then
    for option in --version --help; do
        status=0
        timeout 5 script -qec "'$kavim' $option" /dev/null </dev/null >tty.out 2>&1 || status=$?
        [ "$status" -eq 0 ] || fail "kavim $option on a terminal: status $status"
        has_escape tty.out && fail "kavim $option on a terminal wrote escape sequences: $(od -c tty.out | head -3)"
        tr -d '\r' <tty.out >tty.txt
        expected="$([ "$option" = --version ] && echo "kavim $version" || cat help.out)"
        [ "$(cat tty.txt)" = "$expected" ] || fail "kavim $option on a terminal printed: $(head -3 tty.txt)"
    done
    # Input from the terminal but output into a file, and the other way round.
    for redirect in ">out.txt" "<tty-in.txt"; do
        : >tty-in.txt
        status=0
        timeout 5 script -qec "'$kavim' $redirect" /dev/null </dev/null >tty.out 2>&1 || status=$?
        [ "$status" -eq 2 ] || fail "kavim $redirect on a terminal: status $status"
        grep -q 'kavim: needs a terminal' tty.out || fail "kavim $redirect said: $(head -3 tty.out)"
        has_escape tty.out && fail "kavim $redirect wrote escape sequences on the terminal"
        [ -s out.txt ] && fail "kavim >out.txt wrote into the file: $(od -c out.txt | head -3)"
        rm -f out.txt
    done
else
    echo "script (bsdutils) is not installed: the terminal half is skipped"
fi

[ -e TOV.CFG ] && fail "kavim started and wrote TOV.CFG"
[ "$fails" -eq 0 ] || exit 1
echo "kavim --help, --version, --list-devices, kt5sim --version: text only, status 0; kavim without a terminal: status 2"
