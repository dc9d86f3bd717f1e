# Product code (src/, sim/) answers to more warnings than tests, benchmarks and
# fuzz targets: every narrowing or change of sign is written out after its
# range is checked, and no name hides another. GASBENCH_WERROR makes them
# errors like the rest.
set(gasbench_product_warnings -Wshadow -Wconversion -Wsign-conversion)

# Folders whose code still warns under them. A folder leaves the list once it
# builds clean, and the list ends empty.
set(gasbench_folders_still_warning sim)

# gasbench_product_warnings(TARGET FOLDER): TARGET, built from FOLDER, gets the
# product warnings unless FOLDER still warns.
function(gasbench_product_warnings target folder)
  if(NOT folder IN_LIST gasbench_folders_still_warning)
    target_compile_options(${target} PRIVATE ${gasbench_product_warnings})
  endif()
endfunction()
