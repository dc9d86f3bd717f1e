# gasbench_test_support: the fakes and helpers of tests/support (a fake
# serial port, recorded message boxes, pseudo-terminals, ...), for tests,
# benchmarks and fuzz targets. Included by tests/ and by the fuzz build.
add_library(gasbench_test_support INTERFACE)
target_include_directories(gasbench_test_support INTERFACE ${CMAKE_CURRENT_LIST_DIR})
# The fronts' words, which tests hold a failure to.
target_link_libraries(gasbench_test_support INTERFACE gasbench_core gasbench_words)
