#!/usr/bin/env bash
# folder_rows_test.sh SOURCE_DIR [DOC]: the rows that doc/design.md (unless
# told) gives the folders of many kinds of file, tests/web/, tests/hosting/
# and console/web/, name every file there, and the page gives no count of
# tests, which the next test added would contradict. A file counts as named
# when its row has it in backticks, by its whole name or by its stem
# (`web_files` for web_files.cpp and web_files.h, `web_files.cpp` for
# web_files.h too), a `*_test` file also by what it tests. Each file that
# its row leaves out is named, so that a file added shows the row to extend.
set -euo pipefail
(($# >= 1)) || { echo "usage: folder_rows_test.sh SOURCE_DIR [DOC]" >&2; exit 2; }
cd "$1"
doc=${2:-doc/design.md}
failed=0

# The row of a table whose first column is headed HEADER, whose own first
# cell is FIRST: its whole line.
row_of() {
    awk -v header="$1" -v first="$2" '
        function first_cell(line,    cells) {
            split(line, cells, "|")
            gsub(/^ +| +$/, "", cells[2])
            return cells[2]
        }
        /^\|/ {
            if (!in_table) table = first_cell($0)
            in_table = 1
            if (table == header && first_cell($0) == first) print
            next
        }
        { in_table = 0 }' "$doc"
}

# FOLDER HEADER FIRST: each file of FOLDER named in its row.
check_folder() {
    local folder=$1 row file name stem tested
    row=$(row_of "$2" "$3")
    if [[ -z $row ]]; then
        echo "$doc: no row $3 in the table headed $2, for $folder"
        failed=1
        return
    fi
    while IFS= read -r file; do
        name=${file##*/}
        stem=${name%%.*}
        tested=${stem%_test}
        [[ $name == CMakeLists.txt ]] && continue
        if [[ $row != *"\`$name\`"* && $row != *"\`$stem\`"* && $row != *"\`$stem."* &&
              $row != *"\`$tested\`"* && $row != *"\`$tested."* ]]; then
            echo "$doc: the row of $folder/ does not name $name"
            failed=1
        fi
    done < <(find "$folder" -maxdepth 1 -type f ! -name '.*' | sort)
}

check_folder tests/web '`tests/`' '`web/`'
check_folder tests/hosting '`tests/`' '`hosting/`'
check_folder console/web folder '`console/web/`'

# A count of tests goes stale with the next test added; the page's lines
# joined, as a phrase may wrap.
counts=$(tr '\n' ' ' < "$doc" | grep -oE '\b[0-9][0-9,]* +([a-z-]+ +)?tests?\b' || true)
if [[ -n $counts ]]; then
    echo "$doc: a count of tests, which the next test added contradicts: $counts"
    failed=1
fi

((failed == 0)) && echo "every file of tests/web/, tests/hosting/ and console/web/ named in its row; no count of tests"
exit "$failed"
