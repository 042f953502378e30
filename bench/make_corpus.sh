#!/usr/bin/env bash
# Makes OUTDIR/corpus.zip for the codec benchmark from files already on this
# machine: headers from /usr/include up to a byte budget (many small text
# entries) and the largest binary of 10-40 MB (one long entry). Nothing of it
# is kept in the repository; an existing corpus is left as it is.
set -euo pipefail

out_dir=${1:?usage: make_corpus.sh OUTDIR}
mkdir -p "$out_dir"
out_dir=$(cd "$out_dir" && pwd)  # zip runs from /
archive=$out_dir/corpus.zip
header_budget=${TOVRIN_CORPUS_HEADER_BYTES:-80000000}

if [[ -s $archive ]]; then
  echo "corpus: $archive exists"
  exit 0
fi
command -v zip >/dev/null || { echo "make_corpus.sh: Info-ZIP zip is needed" >&2; exit 1; }

list=$(mktemp)
partial=$out_dir/corpus.partial.zip
trap 'rm -f "$list" "$partial"' EXIT

# Paths relative to /, in a fixed order, so that the same machine gives the same corpus.
find /usr/include -type f -printf '%s %P\n' | LC_ALL=C sort -k2 |
  awk -v budget="$header_budget" '!full && total + $1 > budget { full = 1 } !full { total += $1; print "usr/include/" $2 }' >"$list"
big=$(find /usr/bin /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -size +10M -size -40M -printf '%s %P %h\n' |
  sort -n -r | awk 'NR == 1 { print substr($3, 2) "/" $2 }')
[[ -n $big ]] && echo "$big" >>"$list"

rm -f "$partial"
(cd / && zip -6 -q -X -@ "$partial") <"$list"
mv "$partial" "$archive"
echo "corpus: $archive, $(wc -l <"$list") files, $(stat -c %s "$archive") bytes${big:+, with /$big}"
