# Per-level-weights and joint two-component diffusion against the CUPS driver
# dither (cupsDitherLine + cupsPackHorizontal) on a photograph and flat tints;
# one job runs end to end through the exports of the shared library.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CUPSFILTERS REQUIRED IMPORTED_TARGET libcupsfilters)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
add_executable(joint_bench ${CMAKE_CURRENT_LIST_DIR}/joint_bench.cpp)
target_include_directories(joint_bench PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(joint_bench PRIVATE halftone_objs common_objs dbwriter dotrune
  benchmark::benchmark PkgConfig::CUPSFILTERS PkgConfig::LIBPNG tool_warnings)
