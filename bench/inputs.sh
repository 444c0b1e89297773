# Sourced by the benchmarks, with $b set to their folder (build/bench): the
# inputs they share, made deterministically and once (delete build/bench to
# make them again): data.bin, 100 MB of text-like and binary-like data, and
# n1000.arj / n10000.arj, archives of that many small entries; the timer
# both use, build/bench/timed; `settle`, which every input passes through
# before it is measured; `alternate`, which runs a case's commands in turn;
# and `col`, the median of a column of timings.
g++ -O2 -std=c++17 bench/gen_data.cpp -o "$b/gen_data"
g++ -O2 -std=c++17 bench/timed.cpp -o "$b/timed"
if [ ! -f "$b/data.bin" ]; then
  echo "making inputs (a minute or two)"
  "$b/gen_data" mix 104857600 "$b/data.bin"
fi
for n in 1000 10000; do
  if [ ! -f "$b/n$n.arj" ]; then
    rm -rf "$b/small$n" && mkdir -p "$b/small$n"
    "$b/gen_data" small "$n" "$b/small$n"
    (cd "$b/small$n" && ls | sort -V > ../list$n && arj a -m1 -y "../n$n.arj" '!../list'$n >/dev/null)
  fi
done

# settle FILE...: drops each file from the page cache and reads it back, so
# that every input is cached as after a reboot. How a file is cached depends
# on how it was written: the archiver writes in small pieces and its
# archives end up in 4 KB pages, this system and cp write in large pieces
# and theirs in large folios, and reading the former costs up to half as
# much time again. That is the file's history, not the program that reads
# it; settled, every case and its reference start alike.
settle() {
  local f
  for f in "$@"; do
    sync "$f"
    dd if="$f" iflag=nocache count=0 status=none
    cat "$f" > /dev/null
  done
}
settle "$b/data.bin" "$b/n1000.arj" "$b/n10000.arj"

median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
# col FILE N: the median of column N of FILE.
col() { awk -v c="$2" '{ print $c }' "$1" | median; }

# alternate CMD ::: CMD ...: runs the commands (words split at ":::") in
# turn, $runs rounds, each through the caller's `timed` into $b/t.0,
# $b/t.1, ...; leaves them in the array `cmds`.
alternate() {
  cmds=()
  local cur=() a i k
  for a in "$@"; do
    if [ "$a" = ":::" ]; then cmds+=("${cur[*]}"); cur=(); else cur+=("$a"); fi
  done
  cmds+=("${cur[*]}")
  for k in "${!cmds[@]}"; do : > "$b/t.$k"; done
  for ((i = 0; i < runs; i++)); do
    for k in "${!cmds[@]}"; do
      # shellcheck disable=SC2086
      timed "$b/t.$k" ${cmds[$k]}
    done
  done
}
