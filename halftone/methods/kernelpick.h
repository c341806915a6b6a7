// Choosing a line kernel: every diffusion method builds its kernels from one
// template over the output bits (1, 2, 4) and the scan direction, and picks
// the instance for a component here.
#pragma once

#include <cstdint>
#include <type_traits>

namespace dotrune {

// `instance(bits, leftToRight)`, called with std::integral_constant values,
// returns the kernel of that depth and direction; e.g.
//   PickKernel<Kernel>(bits, true, [](auto b, auto l) {
//     return &Line<decltype(b)::value, decltype(l)::value>;
//   })
// Null for a depth other than 1, 2 or 4.
template <typename Routine, typename Instance>
Routine PickKernel(int32_t bits, bool leftToRight, Instance instance) {
  const auto pick = [&](auto depth) -> Routine {
    return leftToRight ? instance(depth, std::true_type{}) : instance(depth, std::false_type{});
  };
  switch (bits) {
    case 1:
      return pick(std::integral_constant<int, 1>{});
    case 2:
      return pick(std::integral_constant<int, 2>{});
    case 4:
      return pick(std::integral_constant<int, 4>{});
    default:
      return nullptr;
  }
}

}  // namespace dotrune
