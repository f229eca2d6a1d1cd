"""read_export.py csv|json: kyxapp-inbox's export on standard input, read by
Python's own csv and json modules, written out for the C++ test: each
record as lines "LABEL VALUE" in hexadecimal UTF-8, a blank line after each
record. A JSON true is written as X and false as nothing, as the CSV has
them."""
import csv
import io
import json
import sys


def hexed(text):
    return text.encode("utf-8").hex()


def main():
    data = sys.stdin.buffer.read().decode("utf-8")  # strict: the export is UTF-8 throughout
    if sys.argv[1] == "csv":
        rows = list(csv.reader(io.StringIO(data, newline=""), strict=True))
        records = [dict(zip(rows[0], row)) for row in rows[1:]]
        if any(len(row) != len(rows[0]) for row in rows):
            sys.exit("a CSV row with another number of fields than the header")
    else:
        records = json.loads(data)
    out = []
    for record in records:
        for label, value in record.items():
            if isinstance(value, bool):
                value = "X" if value else ""
            out.append("%s %s\n" % (hexed(label), hexed(value)))
        out.append("\n")
    sys.stdout.write("".join(out))


main()
