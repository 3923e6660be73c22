# The fast evaluation beside the per-pixel reference, the floor pass and one whole iteration.
find_package(hwy REQUIRED)
add_executable(bench_fitness ${CMAKE_CURRENT_LIST_DIR}/bench_fitness.cpp)
target_link_libraries(bench_fitness PRIVATE velquin_bench_support velquin_evolution benchmark::benchmark_main)
