#!/usr/bin/env bash
# kavim --help and --version answer without touching the terminal: without a controlling
# terminal (setsid, input from /dev/null) and on a terminal of their own (script gives them a
# pty), the output is the text alone: no escape sequence of a screen set-up, exit status 0.
# kt5sim --version the same.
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
[ "$(head -1 help.out)" = "Usage: kavim [--help | --version]" ] || fail "kavim --help printed: $(head -3 help.out)"
[ -s help.err ] && fail "kavim --help wrote on standard error: $(cat help.err)"
has_escape help.out && fail "kavim --help wrote escape sequences"

run version "$kavim" --version
[ "$status" -eq 0 ] || fail "kavim --version: status $status"
[ "$(cat version.out)" = "kavim $version" ] || fail "kavim --version printed: $(cat version.out)"
[ -s version.err ] && fail "kavim --version wrote on standard error: $(cat version.err)"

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
else
    echo "script (bsdutils) is not installed: the terminal half is skipped"
fi

[ -e TOV.CFG ] && fail "kavim started and wrote TOV.CFG"
[ "$fails" -eq 0 ] || exit 1
echo "kavim --help and --version, kt5sim --version: text only, status 0"
