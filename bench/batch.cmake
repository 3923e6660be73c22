if(TARGET velquin_batch)
  add_executable(bench_batch ${CMAKE_CURRENT_LIST_DIR}/bench_batch.cpp)
  target_link_libraries(bench_batch PRIVATE velquin_batch velquin_bench_support benchmark::benchmark_main)
endif()
