#!/usr/bin/env bash
# What a user installs: `cmake --install` into a scratch prefix, then the Debian package made
# by cpack in a scratch folder, listed with dpkg-deb: exactly the programs under /usr/bin and
# their compressed manual pages, the control fields (Depends naming the ncurses runtime), and
# the packaged programs run. Skips when cpack or dpkg-deb is missing.
#
# Arguments: BUILD_DIR VERSION PROGRAM...
set -euo pipefail
build="$1" version="$2"
shift 2
programs=("$@")
fails=0
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/kavim-package.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# The files a tree holds below ROOT, one relative path a line, sorted.
files_below() { (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort); }

expected_files() {   # PREFIX (bin and man folders below it)
    for p in "${programs[@]}"; do
        echo "$1/bin/$p"
        echo "$1/share/man/man1/$p.1.gz"
    done | LC_ALL=C sort
}

# --- cmake --install ---
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
got="$(files_below "$scratch/prefix")"
want="$(expected_files . | sed 's|^\./||')"
[ "$got" = "$want" ] || fail "cmake --install put in:"$'\n'"$got"$'\n'"instead of:"$'\n'"$want"

# --- the package ---
for tool in cpack dpkg-deb; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed: package test skipped"; exit 77; }
done
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
debs=("$scratch"/pkg/kavim_"$version"_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { ls -l "$scratch/pkg" >&2; echo "FAIL: no kavim_${version}_*.deb" >&2; exit 1; }
deb="${debs[0]}"

# Contents: every file with its mode; programs executable, pages readable, nothing else.
listing="$(dpkg-deb -c "$deb")"
got="$(awk '$1 !~ /^d/ {print $1, $6}' <<<"$listing" | LC_ALL=C sort -k2)"
want="$(for p in "${programs[@]}"; do
            echo "-rwxr-xr-x ./usr/bin/$p"
            echo "-rw-r--r-- ./usr/share/man/man1/$p.1.gz"
        done | LC_ALL=C sort -k2)"
[ "$got" = "$want" ] || fail "package contents:"$'\n'"$got"$'\n'"instead of:"$'\n'"$want"

# Control data.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kavim ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = electronics ] || fail "Section: $(field Section)"
if command -v dpkg >/dev/null; then
    [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
fi
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
depends="$(field Depends)"
ncurses='(^|[ ,])libncursesw?6([ ,(]|$)' libc='(^|[ ,])libc6([ ,(]|$)'
[[ "$depends" =~ $ncurses ]] || fail "Depends without the ncurses runtime: $depends"
[[ "$depends" =~ $libc ]] || fail "Depends without libc6: $depends"
# The description: a summary, then lines that dpkg and apt show as written.
description="$(field Description)"
[ -n "$(head -1 <<<"$description")" ] || fail "no summary line"
while IFS= read -r line; do
    [ ${#line} -le 80 ] || fail "description line over 80 columns: $line"
    [[ "$line" =~ ^\ \.. ]] && fail "description line starting with a dot: $line"
done < <(tail -n +2 <<<"$description")
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "no long description"

# The packaged (stripped) programs run.
dpkg-deb -x "$deb" "$scratch/root"
bin="$scratch/root/usr/bin"
[ "$("$bin/kavim" --version </dev/null)" = "kavim $version" ] || fail "packaged kavim --version"
[ "$("$bin/kt5sim" --version </dev/null)" = "kt5sim $version" ] || fail "packaged kt5sim --version"
"$bin/kpx" -x </dev/null | grep -q "^Illegal option x$" || fail "packaged kpx does not run"
[ "$("$bin/khex" --version </dev/null)" = "khex $version" ] || fail "packaged khex --version"
if [ -x "$bin/kxfer" ]; then
    "$bin/kxfer" --version </dev/null | grep -q "$version" || fail "packaged kxfer --version"
fi

[ "$fails" -eq 0 ] || exit 1
echo "package $(basename "$deb"): ${#programs[@]} programs, their manual pages, Depends: $depends"
