# The core, one static library per folder, standard C++ without Qt. Each
# library links only the folders it stands on, and its include root is a
# folder of its own holding one link to its sources, so `#include "qt/..."`
# or any other header above a layer is not found and the build fails.
# Included by src/ and by the fuzz build, which compiles the same folders with
# clang.

# gasbench_layer(FOLDER [LINKS library ...]) makes gasbench_FOLDER.
function(gasbench_layer folder)
  cmake_parse_arguments(L "" "" "LINKS" ${ARGN})
  set(sources_dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${sources_dir}/*.cpp ${sources_dir}/*.h)
  add_library(gasbench_${folder} STATIC ${sources})
  gasbench_include_root(gasbench_${folder} ${folder} ${sources_dir})
  target_link_libraries(gasbench_${folder} PUBLIC ${L_LINKS})
  set_target_properties(gasbench_${folder} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  gasbench_product_warnings(gasbench_${folder})
endfunction()

# gasbench_include_root(TARGET FOLDER SOURCES_DIR): TARGET's headers are
# included as "FOLDER/name.h", and only its own.
function(gasbench_include_root target folder sources_dir)
  set(root ${CMAKE_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${sources_dir} ${root}/${folder} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# base: what every layer may use and no layer owns (the result of an operation
# that can fail), headers only.
add_library(gasbench_base INTERFACE)
gasbench_include_root(gasbench_base base ${CMAKE_CURRENT_LIST_DIR}/base)

gasbench_layer(modbus LINKS gasbench_base)
gasbench_layer(serial LINKS gasbench_modbus)
gasbench_layer(form LINKS gasbench_serial)
# handlers: the main window's behaviour; the reading's text and the gas
# presets are the client's, as the command line shows and writes them too.
gasbench_layer(handlers LINKS gasbench_form gasbench_client)
# measure: what any front measures (trend series, response times, clocks,
# the record of readings and its crash-safe CSV file, which shows each
# reply's bytes as the protocol's hex text); record: the main window's line
# record on it.
gasbench_layer(measure LINKS gasbench_modbus)
gasbench_layer(record LINKS gasbench_handlers gasbench_measure)
# outcome: how a run ends, in the values procedures, history and reports
# share (the verdict, a check point, repeatability).
gasbench_layer(outcome LINKS gasbench_base)
gasbench_layer(client LINKS gasbench_serial)
target_link_libraries(gasbench_client PRIVATE nlohmann_json::nlohmann_json)
gasbench_layer(procedures LINKS gasbench_client gasbench_measure gasbench_outcome)

# What the main window's side of the core is made of, all layers together.
add_library(gasbench_core INTERFACE)
target_link_libraries(gasbench_core INTERFACE gasbench_record)
gasbench_layer(history LINKS gasbench_client gasbench_outcome)
target_link_libraries(gasbench_history PRIVATE nlohmann_json::nlohmann_json)
# A calibration run as the history keeps it, step by step as it goes.
gasbench_layer(run_history LINKS gasbench_procedures gasbench_history)
# session: one calibration run as every front starts it, from the user's
# inputs to the plan, and the run kept in the history as it goes.
gasbench_layer(session LINKS gasbench_run_history)
target_compile_definitions(gasbench_session PRIVATE GASBENCH_VERSION="${PROJECT_VERSION}")
# The bench file: every line and module of a bench, on the parameter files'
# conventions; the bench's gas switched for a calibration's steps.
gasbench_layer(bench LINKS gasbench_client gasbench_procedures)
target_link_libraries(gasbench_bench PRIVATE nlohmann_json::nlohmann_json)
# words: not the core's, the fronts': every failure code in English (the
# command line, the report's JSON) and in Chinese (the windows, the PDF), one
# table each, reached by the window, the command line and the PDF alike.
gasbench_layer(words LINKS gasbench_base)
