// An inline function kept out of line, in a section group of its own, for the negative controls of the object check
// and the stand-in.
inline __attribute__((noinline)) int stray_grouped(int x)
{
    return x * 3;
}

extern "C" int stray_group_use(int x)
{
    return stray_grouped(x);
}
