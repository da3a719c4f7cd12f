#!/bin/sh
# The docs test: builds the API reference with EXTRACT_ALL = NO, so that
# anything undocumented is a warning, into its own folder, and fails on any
# Doxygen warning (undocumented declaration, broken command, bad setting),
# printing them all; then checks that the reference has an entry for each
# function it must show.
#   check_reference.sh DOXYGEN DOXYFILE OUTPUT_DIR [--pending FILE]... [NAME...]
# --pending FILE: an input whose documentation is not complete yet; its
# warnings are counted in a note instead of failing the test.
set -eu
doxygen=$1 doxyfile=$2 out=$3
shift 3

pending=""
names=""
while [ $# -gt 0 ]; do
  case "$1" in
    --pending) pending="$pending $2"; shift 2 ;;
    *) names="$names $1"; shift ;;
  esac
done

log=$out/warnings.txt
rm -rf "$out"
mkdir -p "$out"
{
  cat "$doxyfile"
  echo "EXTRACT_ALL = NO"
  echo "OUTPUT_DIRECTORY = $out"
  echo "WARN_LOGFILE = $log"
} | "$doxygen" -
[ -f "$log" ] || { echo "check_reference: Doxygen wrote no warning log ($log)"; exit 1; }

# The warnings from the inputs in $pending, or ($1 = failing) all others. A
# warning starts at column 0; the indented lines after it belong to it.
warnings() {
  awk -v pending="$pending" -v want="$1" '
    BEGIN { n = split(pending, files, " ") }
    /^[^ \t]/ {
      from_pending = 0
      for (i = 1; i <= n; i++) if (index($0, files[i] ":") == 1) from_pending = 1
    }
    (want == "pending") == from_pending' "$log"
}

status=0
failing=$(warnings failing)
if [ -n "$failing" ]; then
  echo "Doxygen warnings (the reference must build without any):"
  echo "$failing"
  status=1
fi
for f in $pending; do
  count=$(warnings pending | grep -c "^$f:" || true)
  echo "note: $count Doxygen warnings in $f, whose documentation is not complete yet"
done

for name in $names; do
  if ! grep -qs "memtitle.*>$name()</h2>" "$out"/html/*.html; then
    echo "the reference has no entry for $name"
    status=1
  fi
done
exit $status
