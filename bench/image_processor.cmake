# Image operations: exact and general resize, colour layout conversion and absolute difference, each
# beside a straightforward per-pixel reference.
add_executable(bench_image_processor ${CMAKE_CURRENT_LIST_DIR}/bench_image_processor.cpp)
target_link_libraries(bench_image_processor PRIVATE velquin_image_processor benchmark::benchmark_main)
