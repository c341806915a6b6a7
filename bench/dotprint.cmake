# The host's whole job on an A4 page, through the shared libraries.
if(TARGET dotprint_pipeline AND TARGET sample_database)
  add_executable(dotprint_bench ${CMAKE_CURRENT_LIST_DIR}/dotprint_bench.cpp)
  target_link_libraries(dotprint_bench PRIVATE dotprint_pipeline benchmark::benchmark tool_warnings)
  target_compile_definitions(dotprint_bench PRIVATE SAMPLE_DATABASE="${PARAMDB_SAMPLE_DB}")
  add_dependencies(dotprint_bench sample_database)
endif()
