# SPDX-License-Identifier: Apache-2.0
# The test stages and their summary; sourced by scripts/test and scripts/test-i386 from the
# repository root.
jobs=$(nproc)
summary=()
failed_stages=()
total_passed=0 total_failed=0 total_skipped=0

# The count attribute $2 of the JUnit report $1 (CTest writes one per run).
report_count() {
  sed -n "s/^[[:space:]]*$2=\"\([0-9]*\)\".*/\1/p" "$1" | head -1
}

# The names of the tests that failed, from the JUnit report $1, without the parameter
# descriptions of GoogleTest's parameterised cases.
failed_tests() {
  sed -n 's/^[[:space:]]*<testcase name="\([^"]*\)".* status="fail">.*/\1/p' "$1" |
    sed 's/  # GetParam().*//; s/&quot;/"/g; s/&lt;/</g; s/&gt;/>/g; s/&apos;/'"'"'/g; s/&amp;/\&/g'
}

# stage NAME BUILD_DIR "CMAKE OPTIONS" [CTEST OPTIONS...]
# CMake and CTest run through the command in the array stage_runner, when it holds one;
# the stage's time counts from stage_started, when set.
stage_runner=()
stage_started=
stage() {
  local name=$1 dir=$2 options=$3
  shift 3
  local start=${stage_started:-$SECONDS} report="$PWD/$dir/ctest-report.xml" tests passed failed skipped
  echo "== $name: configure and build ($dir)"
  # shellcheck disable=SC2086 # the options are words
  if ! "${stage_runner[@]}" cmake -S . -B "$dir" -G Ninja $options ||
      ! "${stage_runner[@]}" cmake --build "$dir" -j"$jobs"; then
    summary+=("$(printf '%-7s build failed, no tests run (%ds)' "$name" $((SECONDS - start)))")
    failed_stages+=("$name")
    total_failed=$((total_failed + 1))
    return
  fi
  echo "== $name: tests"
  rm -f "$report"
  "${stage_runner[@]}" ctest --test-dir "$dir" --output-on-failure -j"$jobs" --output-junit "$report" "$@"
  local status=$?
  tests=$(report_count "$report" tests) failed=$(report_count "$report" failures)
  skipped=$(report_count "$report" skipped)
  if [[ -z "$tests" || -z "$failed" || -z "$skipped" ]]; then
    summary+=("$(printf '%-7s CTest ended with status %d and no report (%ds)' "$name" "$status" $((SECONDS - start)))")
    failed_stages+=("$name")
    total_failed=$((total_failed + 1))
    return
  fi
  passed=$((tests - failed - skipped))
  summary+=("$(printf '%-7s %4d tests: %4d passed, %d failed, %d skipped (%ds)' \
    "$name" "$tests" "$passed" "$failed" "$skipped" $((SECONDS - start)))")
  local test
  while IFS= read -r test; do summary+=("        failed: $test"); done < <(failed_tests "$report")
  total_passed=$((total_passed + passed)) total_failed=$((total_failed + failed))
  total_skipped=$((total_skipped + skipped))
  if ((status != 0 || failed != 0)); then failed_stages+=("$name"); fi
}

# The static checks, each counted as one test: the layout of the sources (scripts/format
# --check) and clang-tidy (scripts/tidy) over the compile commands of the build tree $1, whose
# generated headers the sources include.
static_stage() {
  local dir=$1 start=$SECONDS passed=0 failed=0 check
  local -a failed_checks=()
  echo "== static: format (scripts/format --check)"
  if scripts/format --check; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1)) failed_checks+=("format: scripts/format --check (scripts/format rewrites the files)")
  fi
  echo "== static: clang-tidy (scripts/tidy $dir)"
  if scripts/tidy "$dir"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1)) failed_checks+=("clang-tidy: scripts/tidy $dir")
  fi
  summary+=("$(printf '%-7s %4d checks: %4d passed, %d failed, 0 skipped (%ds)' \
    static $((passed + failed)) "$passed" "$failed" $((SECONDS - start)))")
  for check in "${failed_checks[@]}"; do summary+=("        failed: $check"); done
  total_passed=$((total_passed + passed)) total_failed=$((total_failed + failed))
  ((failed == 0)) || failed_stages+=(static)
}

# Every target and test built for 32-bit x86 in the i386 root (scripts/i386-root). A machine
# that cannot make the root skips the stage, counted as one skipped, with the reason.
i386_stage() {
  local start=$SECONDS reason status
  echo "== i386: the 32-bit root"
  reason=$(scripts/i386-root make)
  status=$?
  if ((status == 77)); then
    summary+=("$(printf '%-7s skipped: %s (%ds)' i386 "$reason" $((SECONDS - start)))")
    total_skipped=$((total_skipped + 1))
    return
  fi
  if ((status != 0)); then
    summary+=("$(printf '%-7s no 32-bit root: %s (%ds)' i386 "${reason:-see above}" $((SECONDS - start)))")
    failed_stages+=(i386)
    total_failed=$((total_failed + 1))
    return
  fi
  # The root's making counts in the stage's time.
  stage_runner=(scripts/i386-root run) stage_started=$start
  stage i386 build-i386 "-DCMAKE_BUILD_TYPE=RelWithDebInfo"
  stage_runner=() stage_started=
}

# One line per stage, then the totals; the status is non-zero when any stage failed.
print_summary() {
  echo
  echo "== summary"
  printf '%s\n' "${summary[@]}"
  if ((${#failed_stages[@]})); then
    echo "failed stages: ${failed_stages[*]}"
  fi
  echo "$total_passed passed, $total_failed failed, $total_skipped skipped"
  ((${#failed_stages[@]} == 0))
}
