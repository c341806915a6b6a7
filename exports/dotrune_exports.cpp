// Exported C functions of the halftone library; each forwards to one internal
// operation and narrows its status.
#include "dotrune.h"

#include "exports/exporthelpers.h"
