// Ordered dither with an 8 x 8 threshold matrix: the component's thresholds,
// translated through the inverse of its tone curve, tile the page.
#include "halftone/methods/ordereddither.h"

#include "halftone/registry.h"

namespace dotrune {

const MethodDescriptor kOrderedDither = {METHOD_LINE, nullptr, nullptr, nullptr,
                                         nullptr,     nullptr, nullptr};

}  // namespace dotrune
