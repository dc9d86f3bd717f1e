#!/usr/bin/env bash
# The bash completion offers what gasbench-cli takes: completes each line
# below as bash would after a Tab and compares the offer.
# Usage: completion_test.sh BASH_COMPLETION_SCRIPT GASBENCH_CLI_COMPLETION
set -uo pipefail
source "$1"
source "$2"

failures=0
offer() {
    local line=$1 expected=$2
    COMP_LINE=$line
    COMP_POINT=${#line}
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    # compopt complains outside a real completion, and only then.
    _gasbench_cli gasbench-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    if [[ $got != "$expected" ]]; then
        echo "FAIL '$line': offered '$got', expected '$expected'"
        failures=$((failures + 1))
    fi
}

offer "gasbench-cli " "--help --version address assign bench calibrate diff history load poll ports preset read report restore save scan write "
offer "gasbench-cli p" "poll ports preset "
offer "gasbench-cli preset " "CO CO2 H2S NH3 O2 "
offer "gasbench-cli write range-h" "range-high= "
offer "gasbench-cli write decimals=1 u" "unit-type= "
offer "gasbench-cli read --baud " "19200 2400 4800 9600 "
offer "gasbench-cli read --port COM2" "COM2 COM20 COM21 COM22 COM23 COM24 COM25 "
offer "gasbench-cli ports --" "--help --json "
offer "gasbench-cli poll --c" "--count --csv "
offer "gasbench-cli read --b" "--baud --bench "
offer "gasbench-cli poll --interval 0 --be" "--bench "
offer "gasbench-cli scan --b" "--baud "
offer "gasbench-cli scan --s" "--station "
offer "gasbench-cli scan --a" "--all "
offer "gasbench-cli b" "bench "
offer "gasbench-cli bench " "--help scan "
offer "gasbench-cli bench scan --port COM3 --" "--baud --help --json --output --port --retries --timeout "
offer "gasbench-cli bench scan --o" "--output "
offer "gasbench-cli bench scan --baud " "19200 2400 4800 9600 "
offer "gasbench-cli a" "address assign "
offer "gasbench-cli assign --" "--baud --bench --count --first --from --help --port --retries --timeout "
offer "gasbench-cli assign --f" "--first --from "
offer "gasbench-cli assign --first " " "
offer "gasbench-cli calibrate " "check span zero zero-span "
offer "gasbench-cli calibrate zero-" "zero-span "
offer "gasbench-cli calibrate span --t" "--timeout --tolerance "
offer "gasbench-cli calibrate zero --s" "--sensitivity-limits --serial --slope --station --step "
offer "gasbench-cli calibrate zero-span --w" "--wait --window "
offer "gasbench-cli calibrate zero --b" "--baud --bench "
# A value of its own, not a kind of calibration.
for option in --zero-band --sensitivity-limits --wait; do
    offer "gasbench-cli calibrate span $option " " "
done
offer "gasbench-cli history --" "--batch --csv --help --history --json --push --serial --since "
offer "gasbench-cli report 3 --p" "--pdf "
offer "gasbench-cli report --" "--batch --help --history --json --pdf "
offer "gasbench-cli res" "restore "
offer "gasbench-cli restore 3 --" "--batch --help --json --retries --timeout "
offer "gasbench-cli restore --b" "--batch "
exit $((failures > 0))
