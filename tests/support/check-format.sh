#!/usr/bin/env bash
# Fails when a C++ file under version control does not match .clang-format, and names it.
#
#   tests/support/check-format.sh [source folder]
#
# Only files git tracks are checked (build trees and scratch files are not the project's), and
# only with clang-format 14, the version the style file is written for: another version lays
# out some constructs differently. Exit status 77 (skipped) outside a git checkout.
set -euo pipefail

source=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$source"
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "not a git checkout: nothing to check" >&2
    exit 77
fi

formatter=
for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null &&
        [[ "$("$candidate" --version)" =~ version\ 14\. ]]; then
        formatter=$candidate
        break
    fi
done
[[ -n "$formatter" ]] || {
    echo "clang-format 14 is not installed (scripts/install-deps.sh)" >&2
    exit 1
}

files=()
while IFS= read -r -d '' file; do
    [[ -f "$file" ]] && files+=("$file")
done < <(git ls-files -z -- '*.cpp' '*.h')
[[ ${#files[@]} -gt 0 ]] || {
    echo "git lists no C++ files in $source" >&2
    exit 1
}

# One run over all files; each mismatch is reported as "file:line:column: error: ...".
report=$("$formatter" --dry-run --Werror "${files[@]}" 2>&1) && exit 0
mapfile -t unformatted < <(grep -oE '^[^:[:space:]]+:[0-9]+:[0-9]+: error' <<<"$report" |
    cut -d: -f1 | sort -u)
if [[ ${#unformatted[@]} -eq 0 ]]; then
    echo "$formatter failed:" >&2
    echo "$report" >&2
    exit 1
fi
echo "These files do not match .clang-format (fix with: $formatter -i FILE...):" >&2
printf '  %s\n' "${unformatted[@]}" >&2
exit 1
