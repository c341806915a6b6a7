// The container scrambler shared with the halftone library: the tool links
// the library's own scrambler unit, so what it writes is restored exactly.
#include "scrambling.h"

#include "halftone/scrambler.h"

namespace paramdb {
namespace {

void SetFlag(uint8_t* container, bool on) {
  if (on) {
    container[15] = static_cast<uint8_t>(container[15] | 0x80);
  } else {
    container[15] = static_cast<uint8_t>(container[15] & 0x7F);
  }
}

}  // namespace

ContainerScrambler Scrambler() {
  return [](uint8_t* container, uint32_t size) {
    dotrune::ScrambleBody(container + kContainerHeaderBytes, size - kContainerHeaderBytes);
    SetFlag(container, true);
  };
}

ContainerScrambler Unscrambler() {
  return [](uint8_t* container, uint32_t size) {
    dotrune::UnscrambleBody(container + kContainerHeaderBytes, size - kContainerHeaderBytes);
    SetFlag(container, false);
  };
}

}  // namespace paramdb
