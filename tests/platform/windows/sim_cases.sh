# The command lines that quarrow-sim.exe is run with under Wine, one case a
# line: its name, then its arguments, separated by "|". Each case's output
# on Linux, with "\n" line ends, is sim/NAME.out, and its exit status
# sim/NAME.status (make_sim_expected.sh). A case named json-... prints JSON
# Lines, whose lines end with "\n" on every platform.
sim_cases='all-servers|*|/SERVER:*
user-walk|jsmith|/SERVER:TS*
one-session|2
one-server|*|/SERVER:ts02
not-found|nobody|/SERVER:TS02
cannot-open|1|/SERVER:TSDOWN
cannot-list|*|/SERVER:TSWEB
non-ascii|*|/SERVER:jörg
beyond-latin|*|/SERVER:Łukasz
incorrect|a|b|c
json-all-servers|--json|*|/SERVER:*
json-user-walk|jsmith|/SERVER:TS*|--json
json-not-found|nobody|--json
json-beyond-latin|*|--json|/SERVER:Łukasz
json-incorrect|a|--json|b|c'
