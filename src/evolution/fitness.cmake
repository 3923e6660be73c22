# The fast evaluation: span bookkeeping plus a per-row pass compiled for every SIMD target, chosen at run time.
find_package(hwy REQUIRED)
target_sources(velquin_evolution PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fitness_kernels.cpp
)
target_link_libraries(velquin_evolution PRIVATE hwy::hwy)
