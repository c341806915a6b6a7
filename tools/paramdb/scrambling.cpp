// The container scrambler shared with the halftone library.
#include "scrambling.h"

namespace paramdb {

ContainerScrambler Scrambler() { return {}; }
ContainerScrambler Unscrambler() { return {}; }

}  // namespace paramdb
