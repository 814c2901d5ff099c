// A function that imports what ppc.library does not offer, for the negative controls of the object check and the
// stand-in.
extern "C" int puts(char const* text);

extern "C" int stray_import()
{
    return puts("stray");
}
