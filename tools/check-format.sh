#!/bin/sh
# Lists the C and C++ files under version control whose text differs from
# what clang-format makes of them with the repository's .clang-format, and
# fails when there is one.
#
#   tools/check-format.sh          list the files that differ
#   tools/check-format.sh -d       show each difference as a diff
#
# The formatter is $CLANG_FORMAT, else clang-format-14, else clang-format
# (the output differs between major versions; the tree follows 14).
set -eu
cd "$(dirname "$0")/.."
show_diff=0
[ "${1:-}" = "-d" ] && show_diff=1
fmt=${CLANG_FORMAT:-}
if [ -z "$fmt" ]; then
    if command -v clang-format-14 >/dev/null 2>&1; then fmt=clang-format-14; else fmt=clang-format; fi
fi
command -v "$fmt" >/dev/null 2>&1 || { echo "check-format: $fmt not found" >&2; exit 2; }
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
n=0
# Tracked and new (not ignored) files alike, so a file is checked before it
# is committed.
for f in $(git ls-files --cached --others --exclude-standard -- '*.c' '*.cpp' '*.h'); do
    [ -f "$f" ] || continue
    "$fmt" --style=file "$f" >"$tmp"
    if ! cmp -s "$f" "$tmp"; then
        echo "$f"
        [ "$show_diff" -eq 0 ] || diff -u "$f" "$tmp" | sed "1,2s|$tmp|$f (formatted)|" || :
        n=$((n + 1))
    fi
done
if [ "$n" -ne 0 ]; then
    echo "check-format: $n file(s) differ from clang-format's output (clang-format -i FILE fixes one)" >&2
    exit 1
fi
echo "check-format: every file matches"
