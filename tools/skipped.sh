#!/usr/bin/env bash
# Says why each test that did not run was skipped, from the JUnit report
# ctest wrote (ctest --output-junit FILE): ctest itself names them only.
# A GoogleTest skip gives its message; a script says "SKIP: reason".
#   tools/skipped.sh JUNIT_FILE
set -euo pipefail
report=$1
[[ -f $report ]] || exit 0
awk '
function unescape(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
    gsub(/&#10;/, " ", s); gsub(/&amp;/, "\\&", s)
    return s
}
function flush() {
    if (name == "") return
    if (why == "") why = "(no reason given; the test said: " code ")"
    printf "  %s: %s\n", name, why
    name = ""
}
/<testcase / {
    flush()
    if ($0 ~ /status="notrun"/) {
        name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name); name = unescape(name)
        why = ""; code = ""; inout = 0; reason = 0
    }
    next
}
name == "" { next }
/<skipped message=/ { code = $0; sub(/.*message="/, "", code); sub(/".*/, "", code); next }
/<system-out>/ { inout = 1; sub(/.*<system-out>/, "") }
inout {
    line = $0
    if (line ~ /<\/system-out>/) { sub(/<\/system-out>.*/, "", line); inout = 0 }
    line = unescape(line)
    if (line ~ /^SKIP: /) { sub(/^SKIP: /, "", line); why = why (why == "" ? "" : "; ") line }
    else if (line ~ /: Skipped$/) reason = 1
    else if (reason && (line ~ /^Google Test trace:/ || line ~ /^\[  SKIPPED \]/ || line ~ /^$/ || line ~ /^\/.*: (Skipped|Failure)$/)) reason = 0
    else if (reason) why = why (why == "" ? "" : "; ") line
}
END { flush() }
' "$report" | { out=$(cat); [[ -z $out ]] || printf 'Skipped tests, and why:\n%s\n' "$out"; }
