// Exported C functions of the colour library; each forwards to one internal
// operation and narrows its status.
#include "chromexa.h"

#include "exports/exporthelpers.h"
