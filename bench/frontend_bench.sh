#!/bin/sh
# The front end's figures that need whole processes: the recorded GIF against gifsicle -O3,
# and kx98 play under Xvfb (CPU share of one core, retrace lateness), each the median of RUNS.
# usage: bench/frontend_bench.sh BUILD_DIR [RUNS]   (a Release build; needs gifsicle, xvfb-run)
set -eu
build=$1
runs=${2:-5}
kx98=$build/frontend/kx98
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

"$kx98" record "$tmp/a.gif" 2>/dev/null
gifsicle -O3 "$tmp/a.gif" -o "$tmp/o3.gif"
ours=$(stat -c %s "$tmp/a.gif")
theirs=$(stat -c %s "$tmp/o3.gif")
echo "record: GIF $ours bytes, gifsicle -O3 $theirs bytes ($(awk "BEGIN {printf \"%.1f\", 100*$ours/$theirs}")%)"

i=0
while [ "$i" -lt "$runs" ]; do
  xvfb-run -a -s "-screen 0 1600x1000x24" "$kx98" play --stats 2>>"$tmp/stats" >/dev/null
  i=$((i + 1))
done
cpu=$(sed -n 's/.*(\([0-9.]*\)% of a core).*/\1/p' "$tmp/stats" | median)
p99=$(sed -n 's/.*p99 \([0-9.]*\) ms.*/\1/p' "$tmp/stats" | median)
p50=$(sed -n 's/.*p50 \([0-9.]*\) ms.*/\1/p' "$tmp/stats" | median)
echo "play under Xvfb, median of $runs: CPU $cpu% of one core; retrace lateness p50 $p50 ms, p99 $p99 ms"
