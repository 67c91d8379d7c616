#!/usr/bin/env bash
# Makes the seed inputs of the fuzz targets from the test fixtures:
#   import/       a template, a NUL byte and the source file
#   convert/      12 bytes of generator value and step, then format lines and cells
#   report_json/  a saved report (made by `vaccora report --output x.json`)
# Run from the repository: tests/fuzz/corpus/make_corpus.sh [vaccora binary]
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FIX="$HERE/../../fixtures"
mkdir -p "$HERE/import" "$HERE/convert" "$HERE/report_json"
seed() { { cat "$1"; printf '\0'; cat "$2"; } > "$HERE/import/$3"; }
seed "$FIX/engine/csv_cp1250.imp" "$FIX/text/cp1250.csv" csv_cp1250
seed "$FIX/engine/xls_formats.imp" "$FIX/xls/basic.xls" xls_basic
printf '[FIRST_STEP]\r\nImportType=4\r\n[CSV_MAP]\r\nFARMA=1\r\nDOJNICE=2\r\nSB=3\r\n[CSV_OPTIONS]\r\nDelimiter=,\r\nQuote="\r\nEncoding=%s\r\n[DATA_FORMATS_SB]\r\nGeneratorValue=9223372036854775806\r\nGeneratorStep=1\r\n' 1 > "$HERE/t.imp"
seed "$HERE/t.imp" "$FIX/text/records.csv" csv_records_generator
printf '[FIRST_STEP]\r\nImportType=5\r\n[TXT_MAP]\r\nFARMA=0;2\r\nDOJNICE=2;9999999999999999999\r\nSB=-9223372036854775807;5\r\n[TXT_OPTIONS]\r\nEncoding=1\r\n' > "$HERE/t.imp"
seed "$HERE/t.imp" "$FIX/text/fixed.txt" txt_fixed
rm -f "$HERE/t.imp"
{ printf '\376\377\377\377\377\377\377\177\001\000\000\000'
  printf '.\302\240.:\nd.M.yyyy\nd. MMMM yyyy\nh:mm\nh:mm:ss\nTrue|Ano\nFalse|Ne\nNull\nn/a\n'
  printf '12,5\n1\302\240234.5\n31.12.2012\n41274\n31. December 2012\nN/A\nTrue\n"quoted"\n99999999999\n-32769\n'; } > "$HERE/convert/base"
if [ $# -ge 1 ]; then
  tmp=$(mktemp -d)
  (cd "$tmp" && "$1" init-db --demo >/dev/null && "$1" report --farm 3 --output report.json >/dev/null)
  # a few kilobytes: two pages, a few printed objects and boxes, one chart
  # with short series, the small picture
  python3 - "$tmp/report.json" "$HERE/report_json/farm3_small.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
def trim(v, n):
    if isinstance(v, list):
        return [trim(x, n) for x in v[:n]]
    if isinstance(v, dict):
        return {k: trim(x, n) for k, x in v.items()}
    return v
pages = []
for p in d["pages"][:2]:
    p = dict(p)
    p["objects"] = [trim(o, 3) for o in p["objects"][:6]]
    pages.append(p)
d["pages"] = pages
d["images"] = {k: v for k, v in d["images"].items() if len(v) < 1000}
d["crosstabs"] = {k: trim(v, 3) for k, v in list(d["crosstabs"].items())[:2]}
d["charts"] = {k: trim(v, 3) for k, v in list(d["charts"].items())[:1]}
json.dump(d, open(sys.argv[2], "w"), ensure_ascii=False, separators=(",", ":"))
PY
  rm -rf "$tmp"
fi
