#!/usr/bin/env bash
# code_stops_test.sh SOURCE_DIR [DOC...]: the stops that the documentation
# gives in the code, `path:line` followed by the `name` found there, still
# where the documentation says (doc/design.md unless told). A name counts
# when it stands, as a whole word, on that line of that file or within two
# lines of it; a stop without a name, or with a path or line that is not
# there, fails too. Each stop that fails is named with the doc's own line,
# so that an edit that moves the code shows which walk to update.
set -euo pipefail
(($# >= 1)) || { echo "usage: code_stops_test.sh SOURCE_DIR [DOC...]" >&2; exit 2; }
source_dir=$1
shift
(($#)) || set -- doc/design.md
cd "$source_dir"

# Within this many lines of the stop.
slack=2

awk -v slack="$slack" '
function load(path,    line, n) {
    if (path in length_of) return length_of[path] >= 0
    n = 0
    while ((getline line < path) > 0) text[path, ++n] = line
    if (n == 0) { length_of[path] = -1; return 0 }
    close(path)
    length_of[path] = n
    return 1
}
function word_char(c) { return c ~ /[A-Za-z0-9_]/ }
# Whether name stands on the line as a whole word: no letter, digit or
# underscore joined to either end of it.
function stands_on(line, name,    at, rest, before, after, offset) {
    offset = 0
    rest = line
    while ((at = index(rest, name)) > 0) {
        before = offset + at > 1 ? substr(line, offset + at - 1, 1) : ""
        after = substr(line, offset + at + length(name), 1)
        if (!(word_char(substr(name, 1, 1)) && word_char(before)) &&
            !(word_char(substr(name, length(name), 1)) && word_char(after)))
            return 1
        offset += at
        rest = substr(line, offset + 1)
    }
    return 0
}
function fail(message) {
    printf "FAIL: %s:%d: %s\n", doc_name, doc_line, message
    failures++
}
function check(i,    line, stop, part, path, at, name, found, n, joined) {
    line = doc[i]
    joined = 0
    while (match(line, /`[A-Za-z0-9_.\/-]+\.[A-Za-z]+:[0-9]+`/)) {
        stop = substr(line, RSTART + 1, RLENGTH - 2)
        line = substr(line, RSTART + RLENGTH)
        # The name may stand at the start of the next line; the stops of
        # that line are checked with it.
        if (line ~ /^[ ,]*$/ && ((i + 1) in doc)) {
            line = line " " doc[i + 1]
            joined = 1
        }
        stops++
        split(stop, part, ":")
        path = part[1]
        at = part[2] + 0
        if (!match(line, /^[ ,]*`[^`]+`/)) {
            fail("`" stop "` names nothing to find there: write `" stop "` `name`")
            if (joined) break
            continue
        }
        name = substr(line, 1, RLENGTH)
        line = joined ? "" : substr(line, RLENGTH + 1)
        sub(/^[ ,]*`/, "", name)
        sub(/`$/, "", name)
        sub(/\(\)$/, "", name)
        if (!load(path)) { fail("`" stop "`: no file " path); continue }
        if (at < 1 || at > length_of[path]) {
            fail("`" stop "`: " path " has " length_of[path] " lines")
            continue
        }
        found = 0
        for (n = at - slack; n <= at + slack && !found; n++)
            if (n >= 1 && n <= length_of[path] && stands_on(text[path, n], name)) found = n
        if (!found) {
            fail("`" stop "` `" name "`: not on lines " (at > slack ? at - slack : 1) "-" at + slack \
                 " of " path "; line " at " reads: " text[path, at])
            continue
        }
        ok++
    }
}
FNR == 1 { finish(); doc_name = FILENAME; count = 0 }
{ doc[++count] = $0 }
function finish(    i) {
    for (i = 1; i <= count; i++) { doc_line = i; check(i) }
    for (i in doc) delete doc[i]
    count = 0
}
END {
    finish()
    if (stops == 0) { print "FAIL: no `path:line` `name` stops found in " ARGV[1]; exit 1 }
    printf "%d of %d stops where the documentation says\n", ok, stops
    exit failures > 0
}' "$@"
