#!/bin/bash
# tests/control_check.sh, the judge of the negative controls, on made logs:
# it passes a control only where the run failed with exactly the failures
# given.
#
# Usage: control_check_test.sh
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=harness.sh
source "$here/harness.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'FAIL b\nFAIL a N\n' >"$work/list"

# case|the run's status|its log, as printf escapes|the failures given, ;
# between them|the judge's verdict
while IFS='|' read -r name status log given verdict; do
    printf "$log" >"$work/log"
    IFS=';' read -r -a args <<<"$given"
    args=("${args[@]//@list/@$work/list}")
    if bash "$here/control_check.sh" "$status" "$work/log" "${args[@]}" >"$work/out" 2>&1; then got=pass; else got=fail; fi
    if [[ $got == "$verdict" ]]; then report "$name"; else report "$name" "it said $got: $(cat "$work/out")"; fi
done <<'TABLE'
exactly the failure given|1|ok   x\nFAIL a\n|FAIL a|pass
numbers are N, and a failure twice is one|1|FAIL a 12\nFAIL a 3\n|FAIL a N|pass
a list from a file|1|FAIL a 4\nFAIL b\n|@list|pass
a run that passed|0|FAIL a\n|FAIL a|fail
a run that skipped|77|FAIL a\n|FAIL a|fail
a failure more than given|1|FAIL a\nFAIL b\n|FAIL a|fail
a failure fewer than given|1|FAIL a\n|FAIL a;FAIL b|fail
no failure at all|1|ok   a\n|FAIL a|fail
a failure from a file missing|1|FAIL b\n|@list|fail
TABLE
summary
