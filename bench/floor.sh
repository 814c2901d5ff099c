# Sourced by the benchmarks: the floor that a program's start-up is measured
# against, an empty C program linked the way that program is.

# empty_program OUT COMPILER [FLAG...]: the empty program, compiled to OUT.
empty_program() {
    local out=$1
    shift
    printf 'int main(void) { return 0; }\n' >"$out.c"
    "$@" -o "$out" "$out.c"
}

# floor_program BINARY OUT: compiles the empty program to OUT, dynamic or
# static (glibc or musl) as BINARY is, and bound at start-up where it is.
floor_program() {
    local binary=$1 out=$2 flags=(-O2)
    if readelf -lW "$binary" | grep -q INTERP; then
        readelf -dW "$binary" | grep -q 'BIND_NOW' && flags+=(-Wl,-z,relro,-z,now)
        empty_program "$out" cc "${flags[@]}"
    elif grep -aq GLIBC_TUNABLES "$binary"; then
        empty_program "$out" cc "${flags[@]}" -static
    else
        empty_program "$out" musl-gcc "${flags[@]}" -static
    fi
}
