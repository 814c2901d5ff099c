// An object that opens dos.library and ends without closing it, for the negative control of the stand-in's check
// that the command closes what it opens.
#include "powerup_calls.h"

int main()
{
    return powerup_open_dos() != nullptr ? 0 : 1;
}
