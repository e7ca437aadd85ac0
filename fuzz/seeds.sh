#!/usr/bin/env bash
# Copies the seed files of one fuzz target into a corpus folder:
#   seeds.sh TARGET DIR
set -euo pipefail
target=$1
dir=$2
root="$(cd "$(dirname "$0")/.." && pwd)"
data="$root/../shared/data"
copy() { for f in "$@"; do [ -f "$f" ] && cp "$f" "$dir/" || true; done; }
case "$target" in
  rdmsg) copy "$root/lib/messages.lib" ;;
  topini) copy "$root/lib/top.ini" ;;
  libkeys) copy "$root/lib/libs.lib.in" "$root"/build/lib/libs.lib ;;
  script) copy "$root"/examples/*.top "$root"/tests/scripts/*/*.top ;;
esac
# never start from an empty corpus
[ -n "$(ls -A "$dir")" ] || printf 'x\n' > "$dir/empty-seed"
