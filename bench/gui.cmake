# The window's cost to the application loop: the demo's display workload with and without a window, and
# the demo's own loop with and without its window.
if(TARGET velquin_gui_fltk)
  add_executable(bench_gui ${CMAKE_CURRENT_LIST_DIR}/bench_gui.cpp)
  target_link_libraries(bench_gui PRIVATE velquin_app velquin_bench_support velquin_gui_fltk velquin_image
    benchmark::benchmark_main)
endif()
