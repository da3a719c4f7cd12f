#!/bin/sh
# The docs test: builds the API reference with EXTRACT_ALL = NO, so that
# anything undocumented is a warning, into its own folder, and fails on any
# Doxygen warning (undocumented declaration, broken command, bad setting),
# printing them all; then checks that the reference has an entry for each
# function it must show.
#   check_reference.sh DOXYGEN DOXYFILE OUTPUT_DIR [NAME...]
set -eu
doxygen=$1 doxyfile=$2 out=$3
shift 3
names="$*"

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

status=0
if [ -s "$log" ]; then
  echo "Doxygen warnings (the reference must build without any):"
  cat "$log"
  status=1
fi

for name in $names; do
  if ! grep -qs "memtitle.*>$name()</h2>" "$out"/html/*.html; then
    echo "the reference has no entry for $name"
    status=1
  fi
done
exit $status
