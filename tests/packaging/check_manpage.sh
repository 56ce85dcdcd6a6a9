#!/usr/bin/env bash
# The man page and "hoister --help" name the same options, so that neither can drift from the
# other, and the man page formats without a warning.
set -euo pipefail
hoister=$1
page=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

# Every option word: a dash or two and a letter, not inside a word ("ssh-keygen").
options() { grep -oE -- '(^|[^[:alnum:]-])--?[[:alpha:]][[:alnum:]-]*' | sed -E 's/^[^-]+//' | sort -u; }

help=$("$hoister" --help) || fail "hoister --help"
helpoptions=$(options <<<"$help")
# The man page's source writes a dash as "\-".
pageoptions=$(sed 's/\\-/-/g' "$page" | options)
[ -n "$helpoptions" ] || fail "hoister --help names no option"

onlyhelp=$(comm -23 <(echo "$helpoptions") <(echo "$pageoptions"))
onlypage=$(comm -13 <(echo "$helpoptions") <(echo "$pageoptions"))
[ -z "$onlyhelp" ] || fail "hoister --help names options the man page lacks: ${onlyhelp//$'\n'/ }"
[ -z "$onlypage" ] || fail "the man page names options hoister --help lacks: ${onlypage//$'\n'/ }"

# Every option is described in OPTIONS, not only mentioned in passing.
described=$(sed 's/\\-/-/g' "$page" | awk '/^\.SH OPTIONS/ {on = 1; next} /^\.SH/ {on = 0}
    on && prev ~ /^\.TP/ {print} {prev = $0}' | options)
undescribed=$(comm -23 <(echo "$helpoptions") <(echo "$described"))
[ -z "$undescribed" ] || fail "the man page's OPTIONS do not describe: ${undescribed//$'\n'/ }"

warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) ||
    fail "man cannot format $page"
[ -z "$warnings" ] || fail "the man page formats with warnings: $warnings"
echo "man page and --help: 1 passed, 0 failed"
