# The host's whole job on an A4 page, through the shared libraries.
if(TARGET dotprint_pipeline AND TARGET sample_database)
  # The page job both whole-page benchmarks print.
  add_library(page_bench_job STATIC ${CMAKE_CURRENT_LIST_DIR}/pagejob.cpp)
  target_include_directories(page_bench_job PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(page_bench_job PUBLIC dotprint_pipeline PRIVATE tool_warnings)

  add_executable(dotprint_bench ${CMAKE_CURRENT_LIST_DIR}/dotprint_bench.cpp)
  target_link_libraries(dotprint_bench PRIVATE page_bench_job benchmark::benchmark tool_warnings)
  target_compile_definitions(dotprint_bench PRIVATE SAMPLE_DATABASE="${PARAMDB_SAMPLE_DB}")
  add_dependencies(dotprint_bench sample_database)

  # Where the page's time goes: each band task of one run, per worker.
  add_executable(dotprint_timeline ${CMAKE_CURRENT_LIST_DIR}/pagetimeline.cpp)
  target_link_libraries(dotprint_timeline PRIVATE page_bench_job tool_warnings)
  target_compile_definitions(dotprint_timeline PRIVATE SAMPLE_DATABASE="${PARAMDB_SAMPLE_DB}")
  add_dependencies(dotprint_timeline sample_database)

  include(${CMAKE_CURRENT_LIST_DIR}/gutenprint.cmake)
endif()
