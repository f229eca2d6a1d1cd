#!/usr/bin/env bash
# doc_facts_test.sh SOURCE_DIR: facts that the pages state and the code
# decides, each read from the code where the code holds it, so that a page
# that contradicts the code fails here, naming the page and the fact. Its
# own file beside code_stops_test.sh, which checks the walks' stops: these
# are sentences, not places.
set -euo pipefail
(($# == 1)) || { echo "usage: doc_facts_test.sh SOURCE_DIR" >&2; exit 2; }
cd "$1"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The limits' sentences in doc/hosting.md's table: for idle-limit and
# session-limit, the default as the launcher's Limits hold it, and the
# sentence the launcher writes for it, its duration in the largest unit that
# divides it, as duration_text writes it ("10 minutes", "1 hour").
launcher=$(tr '\n' ' ' <hosting/kyxapp_session.cpp)
duration_text() {
    local seconds=$1 n unit
    if ((seconds % 3600 == 0)); then n=$((seconds / 3600)) unit=hour
    elif ((seconds % 60 == 0)); then n=$((seconds / 60)) unit=minute
    else n=$seconds unit=second; fi
    ((n == 1)) && echo "$n $unit" || echo "$n ${unit}s"
}
for limit in idle session; do
    expression=$(grep -oP "\b${limit}_seconds = \K[0-9][0-9 *]*[0-9]" <<<"$launcher" | head -1) ||
        { fail "hosting/kyxapp_session.cpp: no default for ${limit}_seconds"; continue; }
    seconds=$((expression))
    [[ $launcher =~ \"([^\"]*)\"\ *\+\ *duration_text\(limits\.${limit}_seconds\)\ *\+\ *\"([^\"]*)\" ]] ||
        { fail "hosting/kyxapp_session.cpp: no sentence with duration_text(limits.${limit}_seconds)"; continue; }
    sentence="${BASH_REMATCH[1]}$(duration_text "$seconds")${BASH_REMATCH[2]}"
    row=$(grep -F "| \`${limit}-limit TIME\` |" doc/hosting.md) || { fail "doc/hosting.md: no row for ${limit}-limit"; continue; }
    [[ $row =~ \|\ \`([0-9]+)([smh]?)\`\ \| ]] || { fail "doc/hosting.md: no default in the row: $row"; continue; }
    case ${BASH_REMATCH[2]} in m) factor=60 ;; h) factor=3600 ;; *) factor=1 ;; esac
    ((BASH_REMATCH[1] * factor == seconds)) ||
        fail "doc/hosting.md: ${limit}-limit's default is ${BASH_REMATCH[1]}${BASH_REMATCH[2]}, the launcher's $seconds seconds"
    [[ $row == *"\"$sentence\""* ]] || fail "doc/hosting.md: ${limit}-limit's row does not quote the launcher's \"$sentence\": $row"
done

# doc/installing.md's `cmake --install` line names every program installed:
# each has its manual page doc/NAME.1, which the package test demands.
install_line=$(grep -F 'cmake --install build --prefix /usr/local' doc/installing.md | head -1)
for page in doc/*.1; do
    program=$(basename "$page" .1)
    [[ $install_line =~ [^a-z-]$program[^a-z-] ]] ||
        fail "doc/installing.md: the cmake --install line does not name $program: $install_line"
done

# doc/hosting.md reloads sshd with systemd and without it.
for command in 'systemctl reload ssh' 'service ssh reload'; do
    grep -qF "$command" doc/hosting.md || fail "doc/hosting.md: no \`sudo $command\`"
done

# A checkbox flips on a plain key only (form/checkbox.cpp), as the README
# says.
grep -q 'key.kind != KeyKind::Plain' form/checkbox.cpp ||
    fail "form/checkbox.cpp: no longer flips on plain keys alone: say what it does in the README"
checkbox=$(awk '/^- On a checkbox/ { line = 1 } line && /^- / && !/^- On a checkbox/ { exit } line' README.md | tr '\n' ' ')
[[ $checkbox == *"plain key"* && $checkbox != *"any key"* ]] ||
    fail "README.md: the checkbox flips on a plain key, not on any key: $checkbox"

# The console operations that take the break and end requests: those of
# console/console.cpp that call take_break_or_end_request, named so in its
# opening comment and in doc/design.md, and no claim that every one does.
mapfile -t taking < <(awk '/^[A-Za-z].*\) \{$/ { match($0, /[a-z_]+\(/); name = substr($0, RSTART, RLENGTH - 1) }
                           /take_break_or_end_request\(\);/ && name != "" && !seen[name]++ { print name }
                           /^}/ { name = "" }' console/console.cpp)
((${#taking[@]} >= 2)) || fail "console/console.cpp: found too few operations that take a break: ${taking[*]}"
named=$(printf '%s, ' "${taking[@]:0:${#taking[@]}-1}")
named="${named%, } and ${taking[-1]}"
opening=$(sed -n '1,/^#include/p' console/console.cpp | tr '\n' ' ' | tr -s ' /' ' ')
[[ $opening == *"$named take"* ]] || fail "console/console.cpp's opening comment does not say that $named take the break"
design_named=$(sed 's/\([a-z_]*\)/`\1`/g' <<<"$named" | sed 's/`and`/and/; s/``//g')
[[ $(tr '\n' ' ' <doc/design.md) == *"$design_named take"* ]] ||
    fail "doc/design.md does not say that $design_named take the break"
grep -q 'every read and write' console/console.cpp doc/design.md &&
    fail "console/console.cpp or doc/design.md says the break is taken before every read and write"

# The CSV export's apostrophe (inbox/inbox_text.cpp's csv_field) makes
# '=x and =x alike: the manual page says so and points to the JSON export.
csv_entry=$(awk '/^\.B \\-\\-csv$/ { inside = 1; next } inside && /^\.TP/ { exit } inside' doc/kyxapp-inbox.1 | tr '\n' ' ')
grep -q "out += '\\\\''" inbox/inbox_text.cpp || fail "inbox/inbox_text.cpp: csv_field adds no apostrophe any more"
[[ $csv_entry == *'\(aq=x'*'=x'* && $csv_entry == *'\-\-json'* ]] ||
    fail "doc/kyxapp-inbox.1: the --csv entry does not say that '=x and =x export alike, nor point to --json: $csv_entry"

((failures == 0)) || exit 1
echo "the pages agree with the code: the limits' sentences, the installed programs, reloading sshd, checkboxes, the break, the CSV apostrophe"
