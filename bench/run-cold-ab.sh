#!/usr/bin/env bash
# Cold runs of two or more builds of quorvel-cli on one file, interleaved
# (A B C A B C ...), so that the load of a shared machine falls on all of
# them alike: before each run the file's pages are dropped (after a sync),
# and each run reports its time and the bytes it read from storage
# (bench/io-run.cpp). Prints per build the median time, the bytes and all
# times. Use a command that does not change the file (check).
#
#   bench/run-cold-ab.sh [-n ROUNDS] [-b BUILD_DIR] FILE CLI... -- ARGS...
#   bench/run-cold-ab.sh -n 7 /tmp/quorvel-bench/small-copy.avi old/quorvel-cli build/src/cli/quorvel-cli -- check
#
# The file goes last on each command line; BUILD_DIR (default ./build) holds
# the bench programs.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=5
build=$root/build
while getopts n:b: opt; do
    case $opt in
        n) rounds=$OPTARG ;;
        b) build=$(cd "$OPTARG" && pwd) ;;
        *) echo "usage: $0 [-n ROUNDS] [-b BUILD_DIR] FILE CLI... -- ARGS..." >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
file=$1
shift
clis=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do clis+=("$1"); shift; done
[ $# -gt 0 ] && shift
report=$(mktemp)
trap 'rm -f "$report"' EXIT
for _ in $(seq "$rounds"); do
    for i in "${!clis[@]}"; do
        sync
        "$build/bench/quorvel-drop-pages" "$file"
        rm -f "$report"
        rc=0
        "$build/bench/quorvel-io-run" "$report" "${clis[$i]}" "$@" "$file" >/dev/null 2>&1 || rc=$?
        if [ "$rc" -gt 1 ]; then echo "$0: failed ($rc): ${clis[$i]} $* $file" >&2; exit 1; fi
        echo "$i $(cat "$report")"
    done
done | sort -k1,1n -k2g | awk -v names="${clis[*]}" '
    BEGIN { split(names, name, " ") }
    { n[$1]++; t[$1, n[$1]] = $2; b[$1] = $3; all[$1] = all[$1] " " $2 }
    END { for (k in n) printf "%s: median %.3f s, %d MB read; all:%s\n", name[k + 1], t[k, int((n[k] + 1) / 2)], b[k] / 1e6, all[k] }'
