# The whole page against Gutenprint's stp_print, built where libgutenprint-dev
# is installed (scripts/setup.sh --bench installs it).
if(PkgConfig_FOUND)
  pkg_check_modules(GUTENPRINT IMPORTED_TARGET gutenprint)
endif()
if(GUTENPRINT_FOUND)
  add_executable(gutenprint_bench ${CMAKE_CURRENT_LIST_DIR}/gutenprint_bench.cpp)
  target_link_libraries(gutenprint_bench PRIVATE page_bench_job PkgConfig::GUTENPRINT
                        benchmark::benchmark tool_warnings)
  target_compile_definitions(gutenprint_bench PRIVATE SAMPLE_DATABASE="${PARAMDB_SAMPLE_DB}")
  add_dependencies(gutenprint_bench sample_database)
else()
  message(STATUS "gutenprint not found (libgutenprint-dev): gutenprint_bench is not built")
endif()
