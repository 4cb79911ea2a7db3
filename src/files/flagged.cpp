// The caller's list of flagged files.  This build keeps no list yet: the
// "F" answer at a more prompt asks again.
#include "files/flagged.h"

// Nothing to flag yet.
void flag_files() {}
