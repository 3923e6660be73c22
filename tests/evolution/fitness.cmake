# Tests of the fast evaluation against the per-pixel reference.
find_package(hwy REQUIRED)
add_executable(fitness_equivalence_tests
  ${CMAKE_CURRENT_LIST_DIR}/fitness_equivalence_test.cpp
)
target_link_libraries(fitness_equivalence_tests PRIVATE velquin_evolution hwy::hwy GTest::gtest_main)
gtest_discover_tests(fitness_equivalence_tests)
