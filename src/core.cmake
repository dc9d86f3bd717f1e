# gasbench_core: every behaviour, standard C++ only. It does not link Qt, so a
# Qt include in one of its folders fails the build. Included by src/ and by the
# fuzz build, which compiles the same folders with clang.
add_library(gasbench_core STATIC)
target_include_directories(gasbench_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
set_target_properties(gasbench_core PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
foreach(folder modbus form serial requests replies record)
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_LIST_DIR}/${folder}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/${folder}/*.h)
  target_sources(gasbench_core PRIVATE ${sources})
endforeach()
