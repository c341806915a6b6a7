# What the halftone benchmarks share: planes from a photograph and flat tints,
# method instances, the CUPS driver dither, a job through the exports and the
# table of rate ratios.
include_guard(GLOBAL)
find_package(PkgConfig REQUIRED)
pkg_check_modules(CUPSFILTERS REQUIRED IMPORTED_TARGET libcupsfilters)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
add_library(halftone_bench_support STATIC ${CMAKE_CURRENT_LIST_DIR}/halftonebenchsupport.cpp)
target_include_directories(halftone_bench_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}
  ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(halftone_bench_support
  PUBLIC halftone_objs common_objs dbwriter dotrune benchmark::benchmark PkgConfig::LIBPNG
  PRIVATE PkgConfig::CUPSFILTERS tool_warnings)
