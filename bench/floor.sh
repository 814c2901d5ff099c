# Sourced by the benchmarks: the floor that a program's start-up is measured
# against, an empty C program linked the way that program is.

# floor_program BINARY OUT: compiles the empty program to OUT, dynamic or
# static (glibc or musl) as BINARY is, and bound at start-up where it is.
floor_program() {
    local binary=$1 out=$2 flags=(-O2)
    printf 'int main(void) { return 0; }\n' >"$out.c"
    if readelf -lW "$binary" | grep -q INTERP; then
        readelf -dW "$binary" | grep -q 'BIND_NOW' && flags+=(-Wl,-z,relro,-z,now)
        cc "${flags[@]}" -o "$out" "$out.c"
    elif grep -aq GLIBC_TUNABLES "$binary"; then
        cc "${flags[@]}" -static -o "$out" "$out.c"
    else
        musl-gcc "${flags[@]}" -static -o "$out" "$out.c"
    fi
}
