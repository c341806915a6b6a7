# Per-level-weights and joint two-component diffusion against the CUPS driver
# dither (cupsDitherLine + cupsPackHorizontal) on a photograph and flat tints;
# one job runs end to end through the exports of the shared library.
include(${CMAKE_CURRENT_LIST_DIR}/halftonebenchsupport.cmake)
add_executable(joint_bench ${CMAKE_CURRENT_LIST_DIR}/joint_bench.cpp)
target_link_libraries(joint_bench PRIVATE halftone_bench_support tool_warnings)
