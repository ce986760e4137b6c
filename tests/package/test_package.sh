#!/usr/bin/env bash
# What a user installs: `cmake --install` into a scratch prefix, then the Debian package made
# by cpack in a scratch folder, listed with dpkg-deb: exactly the programs under /usr/bin, their
# compressed manual pages, the editor syntax files of the test language (the same bytes as the
# build made) and the documentation folder (copyright, changelog.gz, the examples), the control
# fields (Depends naming the ncurses runtime), lintian's errors and warnings (none; when lintian
# is installed), and the packaged programs run. Skips when cpack or dpkg-deb is missing.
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

# The editor syntax files below share/, and where the build wrote each.
syntax_files=(share/vim/vimfiles/syntax/kpx.vim share/vim/vimfiles/ftdetect/kpx.vim
              share/kavim/textmate/kpx.tmLanguage.json share/kavim/textmate/package.json)
built_syntax_files=(vim/syntax/kpx.vim vim/ftdetect/kpx.vim
                    textmate/kpx.tmLanguage.json textmate/package.json)

source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
# The documentation folder's files, relative to share/doc/kavim.
doc_files() {
    echo copyright
    echo changelog.gz
    (cd "$source_dir/examples" && ls | sed 's|^|examples/|')
}

expected_files() {   # PREFIX (bin, man, syntax and doc folders below it)
    for p in "${programs[@]}"; do
        echo "$1/bin/$p"
        echo "$1/share/man/man1/$p.1.gz"
    done
    for f in "${syntax_files[@]}"; do echo "$1/$f"; done
    doc_files | sed "s|^|$1/share/doc/kavim/|"
}

# The installed syntax files below ROOT/share/... are the ones the build made.
same_syntax_files() {   # ROOT WHAT
    for i in "${!syntax_files[@]}"; do
        cmp -s "$1/${syntax_files[$i]}" "$build/compiler/editors/${built_syntax_files[$i]}" ||
            fail "$2: ${syntax_files[$i]} differs from the build's"
    done
}
sorted() { LC_ALL=C sort "$@"; }

# --- cmake --install ---
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
got="$(files_below "$scratch/prefix")"
want="$(expected_files . | sed 's|^\./||' | sorted)"
[ "$got" = "$want" ] || fail "cmake --install put in:"$'\n'"$got"$'\n'"instead of:"$'\n'"$want"
same_syntax_files "$scratch/prefix" "cmake --install"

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
want="$({ for p in "${programs[@]}"; do
              echo "-rwxr-xr-x ./usr/bin/$p"
              echo "-rw-r--r-- ./usr/share/man/man1/$p.1.gz"
          done
          for f in "${syntax_files[@]}"; do echo "-rw-r--r-- ./usr/$f"; done
          doc_files | sed 's|^|-rw-r--r-- ./usr/share/doc/kavim/|'; } | LC_ALL=C sort -k2)"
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

# The documentation: the changelog is Debian's form for this version, the examples as in the tree.
dpkg-deb -x "$deb" "$scratch/root"
same_syntax_files "$scratch/root/usr" "the package"
doc="$scratch/root/usr/share/doc/kavim"
zcat "$doc/changelog.gz" 2>/dev/null | head -1 | grep -q "^kavim ($version) " ||
    fail "changelog.gz starts: $(zcat "$doc/changelog.gz" 2>/dev/null | head -1)"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
    fail "copyright is not in Debian's machine-readable form"
diff -r "$source_dir/examples" "$doc/examples" >/dev/null || fail "the packaged examples differ from examples/"
if command -v lintian >/dev/null; then
    findings="$(lintian --allow-root "$deb" 2>&1 | grep -E '^[EW]: ' || true)"
    [ -z "$findings" ] || fail "lintian:"$'\n'"$findings"
else
    echo "lintian is not installed: its check is skipped"
fi

# The packaged (stripped) programs run.
bin="$scratch/root/usr/bin"
[ "$("$bin/kavim" --version </dev/null)" = "kavim $version" ] || fail "packaged kavim --version"
[ "$("$bin/kt5sim" --version </dev/null)" = "kt5sim $version" ] || fail "packaged kt5sim --version"
# kpx ends a usage error with status 2, after its message.
status=0
said="$("$bin/kpx" -x </dev/null)" || status=$?
[ "$status" -eq 2 ] && grep -q "^Illegal option x$" <<<"$said" || fail "packaged kpx does not run (status $status)"
[ "$("$bin/kpx" --version </dev/null)" = "kpx $version" ] || fail "packaged kpx --version"
[ "$("$bin/khex" --version </dev/null)" = "khex $version" ] || fail "packaged khex --version"
if [ -x "$bin/kxfer" ]; then
    "$bin/kxfer" --version </dev/null | grep -q "$version" || fail "packaged kxfer --version"
fi

[ "$fails" -eq 0 ] || exit 1
echo "package $(basename "$deb"): ${#programs[@]} programs, their manual pages, the editor syntax files, share/doc/kavim, Depends: $depends"
