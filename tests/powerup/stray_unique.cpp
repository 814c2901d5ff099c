// An inline variable built as GNU builds it by default, a unique symbol that a loader of the 1995 ABI cannot know, for
// the negative controls of the object check and the stand-in.
inline int stray_unique = 1;

extern "C" int* stray_unique_use()
{
    return &stray_unique;
}
