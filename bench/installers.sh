# Sourced by bench/stub.sh and bench/wine.sh after bench/inputs.sh, with $b
# set: the installers whose whole runs they time.
#
#   make_installers ZKPACK STUB INSTALLER CLEANUP NAME
#
# packs $b/NAME1000, $b/NAME10000 and $b/NAME100: payloads of INSTALLER (as
# INST.EXE), CLEANUP (as ZKDELTMP.EXE) and a ROOT.ARJ, which for the first
# two is n1000.arj / n10000.arj made by arj (the payload made by arj too,
# stored), and for the third is zkpack's own archive of data.bin (the whole
# payload made by `zkpack pack --installer`). The payloads are kept between
# runs; the installers are packed afresh, so that they carry STUB as just
# built. Each is settled (bench/inputs.sh) before it is measured.
make_installers() {
  local zk=$1 stub=$2 inst=$3 cleanup=$4 name=$5 n
  for n in 1000 10000; do
    local pay=$b/$name-payload$n
    if [ ! -f "$pay.arj" ] || [ "$inst" -nt "$pay.arj" ] || [ "$cleanup" -nt "$pay.arj" ]; then
      rm -rf "$pay" "$pay.arj" && mkdir -p "$pay"
      cp "$inst" "$pay/INST.EXE"
      cp "$cleanup" "$pay/ZKDELTMP.EXE"
      cp "$b/n$n.arj" "$pay/ROOT.ARJ"
      (cd "$pay" && arj a -m0 -y "$pay.arj" INST.EXE ZKDELTMP.EXE ROOT.ARJ >/dev/null)
    fi
    rm -f "$b/$name$n"
    "$zk" pack -o "$b/$name$n" --stub "$stub" --payload "$pay.arj" >/dev/null
  done
  mkdir -p "$b/root100"
  ln -f "$b/data.bin" "$b/root100/DATA.BIN"
  rm -f "$b/${name}100"
  "$zk" pack -o "$b/${name}100" --stub "$stub" --installer "$inst" --cleanup "$cleanup" \
    --root "$b/root100" >/dev/null
  settle "$b/${name}1000" "$b/${name}10000" "$b/${name}100"
}
