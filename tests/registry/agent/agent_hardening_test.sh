#!/usr/bin/env bash
# Checks that a built registry agent carries MinGW-w64's hardening and no link
# time stamp: address space layout randomisation (with high entropy when asked
# for), non-executable data, the stack protector's code, a zero time stamp;
# and no import that makes Wine load more than the agent needs.
#
#   agent_hardening_test.sh OBJDUMP AGENT.exe [high-entropy]
set -euo pipefail
objdump=$1 agent=$2 want_high_entropy=${3:-}
header=$(TZ=UTC "$objdump" -p "$agent")
failed=0
expect() {
  if ! grep -Eq "$2" <<<"$header"; then
    echo "$agent: $1 missing" >&2
    failed=1
  fi
}
expect "ASLR (DYNAMIC_BASE)" '^[[:space:]]+DYNAMIC_BASE$'
expect "DEP (NX_COMPAT)" '^[[:space:]]+NX_COMPAT$'
if [ "$want_high_entropy" = high-entropy ]; then
  expect "high-entropy ASLR (HIGH_ENTROPY_VA)" '^[[:space:]]+HIGH_ENTROPY_VA$'
fi
expect "a zero link time stamp" '^Time/Date[[:space:]]+Thu Jan  1 00:00:00 1970$'
# The agent is stripped; the stack protector's failure message is linked in
# only with the protector.
if ! grep -aq 'stack smashing detected' "$agent"; then
  echo "$agent: stack protector missing" >&2
  failed=1
fi
# The guard comes from RtlGenRandom, not from the crypto provider, which
# under Wine loads crypt32, user32 and gdi32 at every start.
if grep -Eq 'CryptAcquireContext' <<<"$header"; then
  echo "$agent: the stack guard is drawn through the crypto provider" >&2
  failed=1
fi
exit "$failed"
