# quillon_library(<name> [DEPS <targets...>])
# One static library per folder, built from every source file below the folder
# (tests live in tests/, so nothing here is a test). Public headers are included
# as "<folder>/<file>.hpp" from the repository root.
function(quillon_library name)
  # PROCESSORS: how many processors each test of the binary keeps busy, so that
  # ctest -j does not run more of them side by side than the machine has.
  cmake_parse_arguments(ARG "" "PROCESSORS" "DEPS" ${ARGN})
  if(NOT ARG_PROCESSORS)
    set(ARG_PROCESSORS 1)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT sources)
    # A folder whose sources are still to come.
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp "")
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY QUILLON_LIBRARIES ${name})
endfunction()

# quillon_tests(<name> [DEPS <targets...>])
# One GoogleTest executable per tests/ folder, from every .cpp in it.
function(quillon_tests name)
  # PROCESSORS: how many processors each test of the binary keeps busy, so that
  # ctest -j does not run more of them side by side than the machine has.
  cmake_parse_arguments(ARG "" "PROCESSORS" "DEPS" ${ARGN})
  if(NOT ARG_PROCESSORS)
    set(ARG_PROCESSORS 1)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    QUILLON_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUILLON_BINARY_DIR="${CMAKE_BINARY_DIR}"
    QUILLON_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  # The suite's name as its label, so one configuration can run a few suites.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300 PROCESSORS ${ARG_PROCESSORS}
    LABELS ${name})
endfunction()
