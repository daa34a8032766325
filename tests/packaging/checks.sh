# Sourced by the packaging tests: named checks that report each failure with
# what was expected, and a closing count.
passed=0
failed=0

# check NAME EXPECTED ACTUAL
check() {
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/  /'
  fi
}

# check_that NAME COMMAND...: the command succeeds.
check_that() {
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $name (status $?: $*)"
  fi
}

# The closing line; the status of the test.
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
}
