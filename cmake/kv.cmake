# kv_library(NAME FOLDER_LABEL DEPENDS deps...)
#
# One library per folder: every .cpp in the folder that is not a test becomes
# part of the library; every *_test.cpp goes into one test program for the
# folder, registered with CTest under the folder's label.
function(kv_library name label)
  cmake_parse_arguments(KV "" "" "DEPENDS;TEST_DEPENDS" ${ARGN})
  file(GLOB kv_all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB kv_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(kv_sources ${kv_all})
  if(kv_tests)
    list(REMOVE_ITEM kv_sources ${kv_tests})
  endif()
  if(NOT kv_sources)
    # A folder whose code has not been written yet.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${KV_DEPENDS} Threads::Threads)
    return()
  endif()
  add_library(${name} STATIC ${kv_sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${KV_DEPENDS} Threads::Threads)
  if(KV_TESTS AND kv_tests)
    add_executable(${name}_tests ${kv_tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${KV_TEST_DEPENDS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${name}_tests PRIVATE
      KV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      KV_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    gtest_discover_tests(${name}_tests NO_PRETTY_VALUES
      PROPERTIES LABELS ${label}
      DISCOVERY_TIMEOUT 120)
  endif()
endfunction()

# kv_layered_library(NAME LABEL LAYERS l1 l2 ... DEPENDS deps... TEST_DEPENDS deps...)
#
# One library for a folder whose code sits in sub-folders, one per inner layer,
# bottom to top (which sub-folder may include which is kept by
# scripts/check-layers). Every .cpp of the layers that is not a test is part of
# the library. A `testing/` sub-folder, if present, holds what only tests use:
# its .cpp files form the library NAME_testing, which the production libraries
# never link. Every *_test.cpp of the layers and of testing/ goes into one test
# program for the folder, registered with CTest under the folder's label.
function(kv_layered_library name label)
  cmake_parse_arguments(KV "" "" "LAYERS;DEPENDS;TEST_DEPENDS" ${ARGN})
  set(kv_sources)
  set(kv_tests)
  foreach(layer ${KV_LAYERS} testing)
    file(GLOB layer_all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.cpp)
    file(GLOB layer_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*_test.cpp)
    if(layer_tests)
      list(REMOVE_ITEM layer_all ${layer_tests})
      list(APPEND kv_tests ${layer_tests})
    endif()
    if(layer STREQUAL "testing")
      set(kv_testing_sources ${layer_all})
    else()
      list(APPEND kv_sources ${layer_all})
    endif()
  endforeach()
  add_library(${name} STATIC ${kv_sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${KV_DEPENDS} Threads::Threads)
  if(kv_testing_sources)
    add_library(${name}_testing STATIC ${kv_testing_sources})
    target_link_libraries(${name}_testing PUBLIC ${name})
    set(kv_testing_lib ${name}_testing)
  endif()
  if(KV_TESTS AND kv_tests)
    add_executable(${name}_tests ${kv_tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${kv_testing_lib} ${KV_TEST_DEPENDS}
      GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${name}_tests PRIVATE
      KV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      KV_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    gtest_discover_tests(${name}_tests NO_PRETTY_VALUES
      PROPERTIES LABELS ${label}
      DISCOVERY_TIMEOUT 120)
  endif()
endfunction()
