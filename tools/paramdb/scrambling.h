// The container scrambler shared with the halftone library, as the database
// tool's encoder and decoder call it.
#pragma once

#include "containertree.h"

namespace paramdb {

// Empty when this build has no scrambler; scrambled containers are then refused.
ContainerScrambler Scrambler();
ContainerScrambler Unscrambler();

}  // namespace paramdb
