# Error-diffusion kernels against the CUPS driver dither (cupsDitherLine +
# cupsPackHorizontal) on a photograph's ink plane and on flat tints; one job
# runs end to end through the exports of the shared library.
include(${CMAKE_CURRENT_LIST_DIR}/halftonebenchsupport.cmake)
add_executable(diffusion_bench ${CMAKE_CURRENT_LIST_DIR}/diffusion_bench.cpp)
target_link_libraries(diffusion_bench PRIVATE halftone_bench_support tool_warnings)
