# One place that applies warnings and sanitizers to every target of the tree.
add_compile_options(-Wall -Wextra)
if(JV_WERROR)
  add_compile_options(-Werror)
endif()
if(JV_SANITIZE)
  add_compile_options(-fsanitize=${JV_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${JV_SANITIZE})
  if(JV_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# Fuzzing: every target gets libFuzzer's coverage instrumentation; the fuzz targets link its main.
if(JV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "JV_FUZZ needs clang (libFuzzer); use the fuzz preset")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# jv_library(NAME DIR LIBS...): a static library of every .cpp in the folder.
function(jv_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  else()
    # A folder whose sources have not landed yet still gives a usable target.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# jv_tests(LABEL LIBS...): one test program per *_test.cpp of the folder.
# A file named *_e2e_test.cpp is labelled e2e; the rest take LABEL.
function(jv_tests label)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  include(GoogleTest)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fixture.cpp)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    set(exe test_${folder}_${base})
    add_executable(${exe} ${t} ${helpers})
    target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    set(lab ${label})
    if(base MATCHES "_e2e_test$")
      set(lab e2e)
    endif()
    # From the build root: with the shared compiler cache's base directory, __FILE__ is relative to it.
    # NO_PRETTY_VALUES: a parameterised test is named by its name generator alone, without a dump
    # of the parameter's bytes (pointers among them) that would make every line of ctest's output long.
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 WORKING_DIRECTORY ${CMAKE_BINARY_DIR} NO_PRETTY_VALUES
      PROPERTIES LABELS "${lab};${folder}" TIMEOUT 600
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endforeach()
endfunction()
