# Product code (src/, sim/) answers to more warnings than tests, benchmarks and
# fuzz targets: every narrowing or change of sign is written out after its
# range is checked, and no name hides another. GASBENCH_WERROR makes them
# errors like the rest.
set(gasbench_product_warnings -Wshadow -Wconversion -Wsign-conversion)

# gasbench_product_warnings(TARGET): TARGET, product code, gets them.
function(gasbench_product_warnings target)
  target_compile_options(${target} PRIVATE ${gasbench_product_warnings})
endfunction()
