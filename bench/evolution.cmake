# Shared benchmark inputs (the halved demo picture, evolved genomes) and the evaluation's floor passes,
# also used by bench_fitness and the floor passes' test.
find_package(hwy REQUIRED)
add_library(velquin_bench_support STATIC ${CMAKE_CURRENT_LIST_DIR}/bench_support.cpp)
target_include_directories(velquin_bench_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(velquin_bench_support PRIVATE VELQUIN_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
target_link_libraries(velquin_bench_support PUBLIC velquin_evolution velquin_image velquin_image_processor
                                                    benchmark::benchmark PRIVATE hwy::hwy)

add_executable(bench_evolution ${CMAKE_CURRENT_LIST_DIR}/bench_evolution.cpp)
target_link_libraries(bench_evolution PRIVATE velquin_bench_support benchmark::benchmark_main)
