#!/bin/bash
# Checks on the PowerUP object, one a run:
#   object OBJECT    it is what ppc.library loads: a relocatable (ET_REL),
#                    32-bit big-endian PowerPC ELF object with a function
#                    main; it imports only the library's services that the
#                    stand-in binds, its relocations are of the types that
#                    the stand-in applies, and it needs nothing of the C++
#                    run-time library (no symbol of it, no exception or
#                    unwind tables, no constructors to run) nor of small
#                    data (r13), and it has no section type, symbol binding
#                    or symbol type that the System V PowerPC ABI of 1995
#                    does not define (no GNU section group, attributes or
#                    unique symbol). Every fault is said, one line each.
#   refused OBJECT CHECK LOADER
#                    a negative control: the object check fails OBJECT with
#                    exactly the line CHECK, and the stand-in
#                    (TUNETAG_RUNNER) refuses to load it with status 70 and
#                    exactly the line LOADER on stderr, OBJECT in it standing
#                    for the object's path.
#
# Usage: powerup_checks.sh object OBJECT | refused OBJECT CHECK LOADER
set -u
export LC_ALL=C
readelf=${TUNETAG_READELF:-readelf}
imports="PPCCallOS PPCClose PPCOpen PPCOutput PPCRead PPCSeek PPCWrite"
relocations="R_PPC_ADDR16_HA R_PPC_ADDR16_LO R_PPC_ADDR32 R_PPC_REL24"

# object_faults OBJECT: one line for each way that OBJECT is not what
# ppc.library loads; nothing for an object that is.
object_faults() {
    local header symbols sections got
    header=$("$readelf" -hW "$1" 2>&1) || { echo "FAIL object: readelf cannot read it: $header"; return; }
    grep -q '^ *Class: *ELF32$' <<<"$header" || echo "FAIL object: not a 32-bit ELF file"
    grep -q '^ *Data: .*big endian$' <<<"$header" || echo "FAIL object: not big-endian"
    grep -q '^ *Type: *REL ' <<<"$header" || echo "FAIL object: not relocatable (ET_REL)"
    grep -q '^ *Machine: *PowerPC$' <<<"$header" || echo "FAIL object: not for the PowerPC"
    symbols=$("$readelf" -sW "$1")
    awk '$4 == "FUNC" && $5 == "GLOBAL" && $7 != "UND" && $8 == "main" { found = 1 } END { exit !found }' <<<"$symbols" ||
        echo "FAIL object: no function main"
    got=$(awk '$7 == "UND" && $8 != "" { print $8 }' <<<"$symbols" | sort -u | tr '\n' ' ')
    got=$(comm -23 <(tr ' ' '\n' <<<"$got" | sed '/^$/d') <(tr ' ' '\n' <<<"$imports") | tr '\n' ' ')
    [[ -z $got ]] || echo "FAIL object: it imports ${got% }"
    got=$("$readelf" -rW "$1" | awk '$3 ~ /^R_/ { print $3 }' | sort -u)
    got=$(comm -23 <(printf '%s\n' "$got" | sed '/^$/d') <(tr ' ' '\n' <<<"$relocations") | tr '\n' ' ')
    [[ -z $got ]] || echo "FAIL object: relocations of types ${got% }"
    # What ppc.library's loader, written to the System V PowerPC ABI of
    # 1995, can know: its section types, symbol bindings and symbol types.
    got=$("$readelf" -SW "$1" | sed -n 's/^ *\[ *[0-9]*\] [^ ]* *\([A-Z_0-9]*\) .*/\1/p' |
        grep -vxE 'NULL|PROGBITS|SYMTAB|STRTAB|RELA|HASH|DYNAMIC|NOTE|NOBITS|REL|SHLIB|DYNSYM' | sort -u | tr '\n' ' ')
    [[ -z $got ]] || echo "FAIL object: sections of types that the 1995 ABI does not define: ${got% }"
    got=$(awk '$1 ~ /^[0-9]+:$/ && $5 !~ /^(LOCAL|GLOBAL|WEAK)$/ { print $5 }' <<<"$symbols" | sort -u | tr '\n' ' ')
    [[ -z $got ]] || echo "FAIL object: symbols of bindings that the 1995 ABI does not define: ${got% }"
    got=$(awk '$1 ~ /^[0-9]+:$/ && $4 !~ /^(NOTYPE|OBJECT|FUNC|SECTION|FILE)$/ { print $4 }' <<<"$symbols" | sort -u | tr '\n' ' ')
    [[ -z $got ]] || echo "FAIL object: symbols of types that the 1995 ABI does not define: ${got% }"
    sections=$("$readelf" -SW "$1" | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\) .*/\1/p')
    got=$(grep -xE '\.(eh_frame|gcc_except_table|init_array|fini_array|ctors|dtors|preinit_array|sdata2?|sbss2?|got2?|plt|tbss|tdata)(\..*)?' <<<"$sections" | tr '\n' ' ')
    [[ -z $got ]] || echo "FAIL object: sections that ppc.library would not run or that need the C++ run-time library: ${got% }"
}

case ${1-} in
object)
    faults=$(object_faults "$2")
    if [[ -z $faults ]]; then
        echo "ok   object"
        echo "1 passed, 0 failed"
        exit 0
    fi
    printf '%s\n' "$faults"
    echo "0 passed, 1 failed"
    exit 1
    ;;
refused)
    object=$2
    problems=()
    faults=$(object_faults "$object")
    [[ $faults == "$3" ]] || problems+=("the object check said [$faults], wanted [$3]")
    read -r -a runner <<<"${TUNETAG_RUNNER-}"
    said=$("${runner[@]}" --load-only "$object" 2>&1 >/dev/null)
    status=$?
    want=${4//OBJECT/$object}
    ((status == 70)) || problems+=("the stand-in ended with status $status, wanted 70")
    [[ $said == "$want" ]] || problems+=("the stand-in said [$said], wanted [$want]")
    if ((${#problems[@]} == 0)); then
        echo "ok   $(basename "$object") is refused for its one fault"
        echo "1 passed, 0 failed"
        exit 0
    fi
    echo "FAIL $(basename "$object") is refused for its one fault"
    printf '     %s\n' "${problems[@]}"
    echo "0 passed, 1 failed"
    exit 1
    ;;
*)
    echo "usage: powerup_checks.sh object OBJECT | refused OBJECT CHECK LOADER" >&2
    exit 2
    ;;
esac
