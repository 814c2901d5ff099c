// The version string, which the host's version tools find in the program's data.
//
// It has external linkage so that the compiler and linker keep it although
// nothing reads it, and it is linked straight into the program rather than
// through a library, from which an unreferenced object would be left out.
// NOLINTBEGIN(modernize-avoid-c-arrays): the string's bytes are the data.
extern char const tunetag_version[];
char const tunetag_version[] = "$VER: Tunetag 1.0 (05.12.00)";
// NOLINTEND(modernize-avoid-c-arrays)
