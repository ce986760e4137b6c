#!/usr/bin/env bash
# The manual pages as installed (gzip-compressed) render without a single warning through
# man -l (groff -ww), carry the sections a user looks for, and name every option and
# environment variable the program's own --help shows.
#
# Arguments: MAN_BUILD_DIR, then NAME=PROGRAM pairs (PROGRAM empty when it is not built).
set -euo pipefail
export LC_ALL=C.UTF-8 MANWIDTH=80
dir="$1"
shift
fails=0
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
command -v groff >/dev/null || { echo "groff is not installed: manual page test skipped"; exit 77; }
scratch="$(mktemp -d "${TMPDIR:-/tmp}/kavim-man.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

for pair in "$@"; do
    name="${pair%%=*}" program="${pair#*=}"
    page="$dir/$name.1.gz"
    [ -f "$page" ] || { fail "$page is missing"; continue; }
    gzip -dc "$page" >"$scratch/$name.1"
    # groff with every warning, and man itself where it is installed.
    groff -ww -man -z -K utf8 "$scratch/$name.1" 2>"$scratch/groff.err" || fail "$name.1: groff failed"
    [ -s "$scratch/groff.err" ] && fail "$name.1: groff warns:"$'\n'"$(cat "$scratch/groff.err")"
    if command -v man >/dev/null; then
        man --warnings -l "$page" >"$scratch/$name.txt" 2>"$scratch/man.err" || fail "$name.1: man -l failed"
        [ -s "$scratch/man.err" ] && fail "$name.1: man -l warns:"$'\n'"$(cat "$scratch/man.err")"
    else
        groff -man -Tutf8 -K utf8 "$scratch/$name.1" >"$scratch/$name.txt" 2>/dev/null
    fi
    if command -v lexgrog >/dev/null; then
        lexgrog "$page" | grep -q -- "\"$name - " || fail "$name.1: NAME section not understood by lexgrog"
    fi
    # Examples and tables fit the 80 columns the page is read in.
    wide="$(grep -E '^.{81,}' "$scratch/$name.txt" || true)"
    [ -z "$wide" ] || fail "$name.1 has lines wider than 80 columns:"$'\n'"$wide"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
        grep -q "^$section\$" "$scratch/$name.txt" || fail "$name.1 has no $section section"
    done
    # The page's text with \- as the dash it prints.
    text="$(sed 's/\\-/-/g; s/\\e/\\/g' "$scratch/$name.1")"
    [ -n "$program" ] || continue
    case "$name" in
    kpx)   # the DOS usage line names the letters, "[-isda] [-h hexfile] [-l [lisfile]]";
           # --help the long options
        usage="$("$program" -x </dev/null | grep '^USAGE:' || true)"
        [ -n "$usage" ] || { fail "kpx printed no usage line"; continue; }
        options="$(grep -o -- '-[a-z]\+' <<<"${usage#*kpx}" | sed 's/^-//' | fold -w1 | sed 's/^/-/')"
        help="$("$program" --help </dev/null)" || { fail "kpx --help failed"; continue; }
        options+=$'\n'"$(grep -o -- '--[a-z][a-z0-9=-]*' <<<"$help" | sort -u)"
        ;;
    *)
        help="$("$program" --help </dev/null)" || { fail "$name --help failed"; continue; }
        options="$(grep -o -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u)"
        # Environment variables: the names listed under "Environment:".
        variables="$(sed -n '/^Environment:/,/^$/p' <<<"$help" | awk 'NR > 1 && $1 ~ /^[A-Z][A-Z0-9_]+$/ {print $1}')"
        for v in $variables; do
            grep -q -- "^\.B $v\$" <<<"$text" || fail "$name.1 does not describe $v"
        done
        ;;
    esac
    [ -n "$options" ] || fail "no options found for $name"
    for o in $options; do
        # On a macro line (.B, .BR, .BI ...) as a word of its own.
        grep -q -E "^\.[A-Z]+ (.*[^a-z-])?$o([^a-z-]|\$)" <<<"$text" ||
            fail "$name.1 does not describe $o"
    done
done
[ "$fails" -eq 0 ] || exit 1
echo "manual pages render without warnings: $*"
