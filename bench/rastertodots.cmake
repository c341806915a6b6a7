# The CUPS filter's time and memory on an A4 page against dotprint and the
# pipeline alone.
if(TARGET rastertodots AND TARGET dotprint AND TARGET sample_database)
  add_executable(rastertodots_bench ${CMAKE_CURRENT_LIST_DIR}/rastertodots_bench.cpp)
  target_link_libraries(rastertodots_bench PRIVATE cups_options dotprint_raster benchmark::benchmark
                        tool_warnings)
  target_compile_definitions(rastertodots_bench PRIVATE
    SAMPLE_DATABASE="${DOTPRINT_SAMPLE_DATABASE}" RASTERTODOTS="$<TARGET_FILE:rastertodots>"
    DOTPRINT="$<TARGET_FILE:dotprint>")
  add_dependencies(rastertodots_bench sample_database rastertodots dotprint)
endif()
