# Sourced by scripts/test and scripts/test-windows.
# ctest's totals from a log: "N tests, F failed, S not run", from the whole
# run; a test that failed and then passed when run again is named.
ctest_totals() {
  local total failed skipped retried
  total=$(sed -n 's/.*tests passed, \([0-9]*\) tests\? failed out of \([0-9]*\).*/\2/p' "$1" | head -n1)
  failed=$(sed -n 's/.*tests passed, \([0-9]*\) tests\? failed out of \([0-9]*\).*/\1/p' "$1" | tail -n1)
  skipped=$(grep -cE '\(Skipped\)$' "$1" || true)
  retried=$(sed -n 's/^RETRIED: failed at first, passed when run again: //p' "$1")
  echo "${total:-?} tests, ${failed:-?} failed, $skipped not run${retried:+, passed only when run again: $retried}"
}
