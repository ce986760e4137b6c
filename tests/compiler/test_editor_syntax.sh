#!/usr/bin/env bash
# The editor syntax files made from the compiler's keyword table. vim: the syntax file loads
# without an error, the filetype detection tells test programs from assembler sources, and
# every keyword spelling is coloured by a keyword group (words that only look like one
# are not). TextMate: the grammar and its package.json are valid JSON, every rule named in the
# patterns exists, and its rules, tried as an editor tries them, colour the same cases. A part
# is skipped when vim or python3 is missing; the test is skipped when both are.
#
# Arguments: EDITOR_DIR (vim/ and textmate/ below it) SYNTAXGEN
set -euo pipefail
dir="$1" gen="$2"
fails=0
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
have_vim=false have_python=false
command -v vim >/dev/null && vim --version | grep -q '+syntax' && have_vim=true
command -v python3 >/dev/null && have_python=true
if ! $have_vim && ! $have_python; then
    echo "neither vim nor python3 is installed: editor syntax test skipped"
    exit 77
fi
scratch="$(mktemp -d "${TMPDIR:-/tmp}/kpx-syntax.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
"$gen" --keywords >keywords.txt
[ "$(wc -l <keywords.txt)" -eq 87 ] || fail "kpx_syntaxgen --keywords gave $(wc -l <keywords.txt) spellings"

# Colouring cases: line, 1-based column, vim group, TextMate scope prefix ("-" for none: the
# text is no keyword, number or the like).
cat >cases.txt <<'EOF'
DPY COUNT=$CNT ! note	5	kpxDpyText	string.unquoted.display
DPY COUNT=$CNT ! note	11	kpxDpyReference	variable.other.register
DPY COUNT=$CNT ! note	16	kpxComment	comment.line
DPY A$$B	6	kpxDpyReferenceKept	string.unquoted.display
AUX ?X	5	kpxAuxText	string.unquoted.display
aux-ready	1	kpxStatement	keyword.other
READ 1000 ! a comment	1	kpxStatement	keyword.other
READ 1000 ! a comment	6	kpxNumber	constant.numeric
READ 1000 ! a comment	11	kpxComment	comment.line
IF REG1 >= 10 GOTO 3	4	kpxRegister	variable.language.register
IF REG1 >= 10 GOTO 3	15	kpxControl	keyword.control
REG12 = 5	1	-	-
READER	1	-	-
PROGRAMS 1	1	-	-
3: STOP	1	kpxLabel	entity.name.label
53280050 $CB	1	kpxNumber	constant.numeric
53280050 $CB	10	kpxChecksum	constant.character.checksum
READ *	6	kpxDefault	constant.language.default
ENABLE CLK - NO	8	kpxName	entity.name
ENABLE CLK - NO	14	kpxBoolean	constant.language
INCLUDE "regs.inc"	9	kpxString	string.quoted
i/o 20 BTS *	1	kpxStatement	keyword.other
ROM 8000 SIG 1A2B	14	kpxNumber	constant.numeric
READ FF	6	kpxNumber	constant.numeric
TRAP BAD POWER SUPPLY NO	6	kpxStatement	keyword.other
ADDRESS SPACE	9	kpxSection	keyword.control.section
CNT = PTR AND 0F	11	kpxOperator	keyword.operator
EOF

# --- vim ---
if $have_vim; then
    mkdir src
    printf '! Bench programs\n\nPROGRAM 1\nREAD 1000\nSTOP\n' >src/prog.S
    printf '! shared names\n  declarations\nASSIGN REG 3 TO CNT\n' >src/regs.inc
    printf 'program 1\nstop\n' >src/lower.s
    printf '#include <asm.h>\n.text\nmov r0, r1\n' >src/boot.S
    printf '! SPARC comment\n\t.text\n\tretl\n' >src/sparc.S
    printf '! only a comment\n' >src/comment.S
    cat >check.vim <<'EOF'
set hidden
let s:errors = []
let s:keyword_groups = ['kpxSection', 'kpxInclude', 'kpxControl', 'kpxOperator', 'kpxBoolean',
      \ 'kpxRegister', 'kpxStatement']
function! s:Check(what, got, want)
  if a:got !=# a:want
    call add(s:errors, a:what . ': ' . string(a:got) . ' instead of ' . string(a:want))
  endif
endfunction
" Filetype detection: content decides, not the name alone.
for [name, want] in [['prog.S', 'kpx'], ['regs.inc', 'kpx'], ['lower.s', 'kpx'],
      \ ['boot.S', 'asm'], ['sparc.S', 'asm'], ['comment.S', 'asm'], ['new.S', 'asm']]
  execute 'edit src/' . name
  call s:Check(name . ' filetype', &filetype, want)
endfor
edit src/prog.S
call s:Check('syntax of prog.S', get(b:, 'current_syntax', ''), 'kpx')
call s:Check('errors while loading', v:errmsg, '')
" Every spelling of the table, as written and in lower case, is a keyword of some group.
enew
setfiletype kpx
let s:words = readfile('keywords.txt')
call setline(1, s:words + map(copy(s:words), 'tolower(v:val)'))
for lnum in range(1, line('$'))
  let group = synIDattr(synID(lnum, 1, 1), 'name')
  if index(s:keyword_groups, group) < 0
    call add(s:errors, getline(lnum) . ' is coloured ' . string(group))
  endif
  let last = synIDattr(synID(lnum, len(getline(lnum)), 1), 'name')
  call s:Check(getline(lnum) . ' to its end', last, group)
endfor
" The keyword lists hold the table's words and no others.
let s:listed = []
for line in readfile($EDITOR_DIR . '/vim/syntax/kpx.vim')
  let m = matchlist(line, '^syn keyword \(kpx\w\+\) \(.*\)$')
  if !empty(m) && m[1] !=# 'kpxTodo'
    let s:listed += split(m[2])
  endif
endfor
for word in s:listed
  if index(s:words, word) < 0
    call add(s:errors, word . ' is listed but is no keyword of the table')
  endif
endfor
" The colouring cases, each on a line of its own in a fresh buffer (the colours of a line
" that is changed in place are not worked out again before a redraw).
enew
setfiletype kpx
let s:cases = map(readfile('cases.txt'), 'split(v:val, "\t")')
call setline(1, map(copy(s:cases), 'v:val[0]'))
for i in range(len(s:cases))
  let [text, column, want, scope] = s:cases[i]
  let group = synIDattr(synID(i + 1, str2nr(column), 1), 'name')
  call s:Check(text . ' at ' . column, group, want ==# '-' ? '' : want)
endfor
" The grammar files parse as JSON (vim's own reader).
for name in ['kpx.tmLanguage.json', 'package.json']
  try
    call json_decode(join(readfile($EDITOR_DIR . '/textmate/' . name), "\n"))
  catch
    call add(s:errors, name . ': ' . v:exception)
  endtry
endfor
call writefile(s:errors, 'vim-errors.txt')
qall!
EOF
    status=0
    EDITOR_DIR="$dir" HOME="$scratch" timeout 30 vim -N -u NONE -i NONE -n -es \
        --cmd "set rtp^=$dir/vim" --cmd 'filetype on' --cmd 'syntax on' -S check.vim \
        </dev/null >vim.out 2>&1 || status=$?
    [ "$status" -eq 0 ] || fail "vim ended with status $status: $(cat vim.out)"
    if [ -f vim-errors.txt ]; then
        [ -s vim-errors.txt ] && fail "vim:"$'\n'"$(cat vim-errors.txt)"
    else
        fail "vim did not finish the checks: $(cat vim.out)"
    fi
else
    echo "vim (with +syntax) is not installed: the vim half is skipped"
fi

# --- TextMate ---
if $have_python; then
    for name in kpx.tmLanguage.json package.json; do
        python3 -m json.tool "$dir/textmate/$name" >/dev/null || fail "$name is not valid JSON"
    done
    python3 - "$dir/textmate/kpx.tmLanguage.json" keywords.txt cases.txt >tm.out 2>&1 <<'EOF' || fail "TextMate:"$'\n'"$(cat tm.out)"
# Tries the grammar's rules on a line as a TextMate editor does: at each point the rule whose
# match starts first wins, the earlier rule on a tie; a begin/end rule colours its content
# with its own patterns up to its end.
import json, re, sys
grammar = json.load(open(sys.argv[1]))
repo = grammar["repository"]
errors = []

def rule(ref):
    if ref.get("include", "#").startswith("#") and "include" in ref:
        name = ref["include"][1:]
        if name not in repo:
            errors.append("pattern #%s is not in the repository" % name)
            return None
        return repo[name]
    return ref

def scopes(line, patterns, pos, end_re, base, out):
    """Colours line[pos:] (up to end_re) into out[i]; returns where it stopped."""
    rules = [r for r in (rule(p) for p in patterns) if r]
    while pos <= len(line):
        end = end_re.search(line, pos) if end_re else None
        best = None
        for r in rules:
            m = re.compile(r.get("match") or r["begin"]).search(line, pos)
            if m and (best is None or m.start() < best[1].start()):
                best = (r, m)
        if end and (best is None or end.start() <= best[1].start()):
            return end.end()
        if best is None:
            return len(line)
        r, m = best
        for i in range(m.start(), m.end()):
            out[i] = r.get("name", base)
        caps = r.get("captures") or r.get("beginCaptures") or {}
        for k, v in caps.items():
            if m.group(int(k)) is not None:
                for i in range(m.start(int(k)), m.end(int(k))):
                    out[i] = v["name"]
        pos = m.end() if m.end() > m.start() else m.start() + 1
        if "begin" in r:
            inner = r.get("contentName", base)
            start = pos
            pos = scopes(line, r.get("patterns", []), pos, re.compile(r["end"]), inner, out)
            for i in range(start, min(pos, len(line))):
                if out[i] is None:
                    out[i] = inner
    return pos

def colour(line):
    out = [None] * (len(line) + 1)
    scopes(line, grammar["patterns"], 0, None, None, out)
    return out

keyword_scopes = ("keyword.", "variable.language.register", "constant.language.kpx")
for word in open(sys.argv[2]).read().split():
    for w in (word, word.lower()):
        out = colour(w)
        if not (out[0] or "").startswith(keyword_scopes) or len(set(out[:len(w)])) != 1:
            errors.append("%s is coloured %s" % (w, out[:len(w)]))
for case in open(sys.argv[3]).read().splitlines():
    text, column, _, want = case.split("\t")
    got = colour(text)[int(column) - 1]
    if (want == "-" and got is not None) or (want != "-" and not (got or "").startswith(want)):
        errors.append("%s at %s: %s instead of %s" % (text, column, got, want))
if errors:
    print("\n".join(errors))
    sys.exit(1)
EOF
else
    echo "python3 is not installed: the TextMate half is skipped"
fi

[ "$fails" -eq 0 ] || exit 1
echo "editor syntax files: vim $($have_vim && echo checked || echo skipped), TextMate $($have_python && echo checked || echo skipped)"
