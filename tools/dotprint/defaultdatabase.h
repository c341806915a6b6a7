// The database dotprint uses when none is named: the sample installed next
// to the program, or, for a program run from the build tree, the build's own.
#pragma once

#include <string>

namespace dotprint {

std::string DefaultDatabase();

}  // namespace dotprint
