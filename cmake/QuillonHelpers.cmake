# quillon_library(<name> [APART <files...>] [FAMILIES <folders...>] [DEPS <targets...>])
# One static library per folder, built from every source file below the folder
# (tests live in tests/, so nothing here is a test). Public headers are included
# as "<folder>/<file>.hpp" from the repository root.
#
# With QUILLON_UNITY the folder's files compile a few at a time in one
# translation unit (see quillon_unity_batches for APART and FAMILIES).
function(quillon_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;APART;FAMILIES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT sources)
    # A folder whose sources are still to come.
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp "")
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  quillon_unity_batches(${name} APART ${ARG_APART} FAMILIES ${ARG_FAMILIES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY QUILLON_LIBRARIES ${name})
endfunction()

# quillon_unity_batches(<target> [APART <files...>] [FAMILIES <folders...>])
# Most files of a folder are a few hundred lines on top of the same heavy
# headers (the standard library, Qt or GoogleTest, the project's own):
# compiled eight at a time in one translation unit, the headers are parsed and
# their templates generated once per batch, which halves the build. So the
# names a file keeps to itself (its anonymous namespace) must differ from those
# of the other files in its batch, or the file is named APART (relative to the
# folder) and compiles on its own.
#
# Below a FAMILIES folder every family repeats the same names on purpose (its
# record's kRegions, kKeys, its own little helpers), so a batch there holds
# one family's files only: a subfolder's files, or the flat files that share
# the name before their first '_' (sylvex.cpp with sylvex_offline.cpp).
function(quillon_unity_batches target)
  cmake_parse_arguments(ARG "" "" "APART;FAMILIES" ${ARGN})
  if(NOT QUILLON_UNITY)
    return()
  endif()
  foreach(file IN LISTS ARG_APART)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
      message(FATAL_ERROR "${target}: ${file}, named apart, does not exist")
    endif()
  endforeach()
  get_target_property(sources ${target} SOURCES)
  list(SORT sources)
  set(ordinary 0)
  set(groups "")
  foreach(source IN LISTS sources)
    if(NOT IS_ABSOLUTE ${source})
      set(source ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    endif()
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${source})
    # Generated files (outside the folder) and the named ones compile alone.
    if(rel MATCHES "^\\.\\." OR rel IN_LIST ARG_APART OR NOT rel MATCHES "\\.(cpp|c)$")
      continue()
    endif()
    set(key "")
    foreach(folder IN LISTS ARG_FAMILIES)
      # "." stands for the folder itself.
      set(prefix "${folder}/")
      if(folder STREQUAL ".")
        set(prefix "")
      endif()
      string(LENGTH "${prefix}" prefix_length)
      string(SUBSTRING "${rel}" 0 ${prefix_length} head)
      if(head STREQUAL "${prefix}")
        string(SUBSTRING "${rel}" ${prefix_length} -1 rest)
        string(REGEX REPLACE "[/_.].*" "" family "${rest}")
        string(MAKE_C_IDENTIFIER "${folder}_${family}" key)
      endif()
    endforeach()
    if(key STREQUAL "")
      math(EXPR batch "${ordinary} / 8")
      math(EXPR ordinary "${ordinary} + 1")
      set(group "${batch}")
    else()
      # A family with many files still compiles eight at a time.
      list(FIND groups ${key} known)
      if(known EQUAL -1)
        list(APPEND groups ${key})
        set(count_${key} 0)
      endif()
      math(EXPR batch "${count_${key}} / 8")
      math(EXPR count_${key} "${count_${key}} + 1")
      set(group "${key}_${batch}")
    endif()
    set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${group})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# quillon_tests(<name> [PROCESSORS <n>] [SHARDS <n>] [COST <seconds>] [APART <files...>]
#               [DEPS <targets...>] [ONLY <files...>])
# One GoogleTest executable per tests/ folder, from every .cpp in it, or from
# the ONLY files (relative to the folder) for a smaller suite over part of it,
# declared after the folder's whole suite.
#
# ctest runs each suite as SHARDS processes that split its tests between them
# (GoogleTest's own sharding), not one process per test: starting a test
# program, its Qt libraries and, in the sanitizer builds, the sanitizer's
# shadow memory and leak check cost more than most of the tests themselves.
# Heavy suites take more shards, so that ctest -j keeps every processor busy.
# COST: about how long one shard takes in the sanitizer build. ctest starts the
# costliest tests first (until a run of its own has recorded their times), so
# that no long shard is left to run alone at the end while the other
# processors idle.
# With QUILLON_TEST_EACH=ON every test is a ctest test of its own again, for
# picking single tests with ctest -R.
function(quillon_tests name)
  # A build that leaves a suite to another build (the test command's quick
  # level runs the window sweep in the normal build only) does not define it.
  if(name IN_LIST QUILLON_SKIP_SUITES)
    return()
  endif()
  # PROCESSORS: how many processors each test of the binary keeps busy, so that
  # ctest -j does not run more of them side by side than the machine has.
  cmake_parse_arguments(ARG "" "PROCESSORS;SHARDS;COST" "DEPS;APART;ONLY" ${ARGN})
  if(NOT ARG_PROCESSORS)
    set(ARG_PROCESSORS 1)
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(ARG_ONLY)
    set(sources "")
    foreach(file IN LISTS ARG_ONLY)
      if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
        message(FATAL_ERROR "${name}: ${file} does not exist")
      endif()
      list(APPEND sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    endforeach()
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # APART names test files built on their own, whose small helper languages
  # share names on purpose.
  if(ARG_ONLY)
    # A file's batch is a property of the file in its folder: a smaller suite
    # over a folder keeps the batches the whole folder's suite gave its files.
    if(QUILLON_UNITY)
      set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    endif()
  else()
    quillon_unity_batches(${name} APART ${ARG_APART})
  endif()
  # The test code itself is thin: the time a test takes goes into the
  # libraries it drives, which keep the build's optimisation. Compiled with
  # less, a batch of test files builds in about two thirds of the time.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-O0> $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
  # The whole build leaves out the undefined-behaviour checks on every pointer
  # use; the test code also leaves out the dynamic-type check and the address
  # checks' guards around its local variables, which the libraries under test
  # keep. The guards more than double the time a batch of test files takes to
  # compile; the heap and global checks, which find a test's use of memory it
  # has freed, stay.
  if(QUILLON_SANITIZE)
    target_compile_options(${name} PRIVATE -fno-sanitize=vptr --param=asan-stack=0)
  endif()
  if(QUILLON_TESTS_WERROR)
    target_compile_options(${name} PRIVATE -Werror)
  endif()
  target_compile_definitions(${name} PRIVATE
    QUILLON_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUILLON_BINARY_DIR="${CMAKE_BINARY_DIR}"
    QUILLON_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  # The simulated chips are settled at once: the tests and the programs they
  # start leave out the pauses a real chip needs after a reset or a clock change.
  set(test_env "QUILLON_TEST_NO_SETTLE_PAUSES=1")
  if(QUILLON_TEST_EACH)
    # The suite's name as its label, so one configuration can run a few suites.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300 PROCESSORS ${ARG_PROCESSORS}
      LABELS ${name} ENVIRONMENT ${test_env})
    return()
  endif()
  # A sanitizer build's tests carry the leak suppressions themselves (leaks of
  # libraries that are not ours, their summary not printed: a program whose
  # standard error must stay empty would fail on it), so a plain ctest judges them as the test
  # script does; they pass on to the programs the tests start.
  set(sanitizer_env "")
  if(QUILLON_SANITIZE)
    set(sanitizer_env ";LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0")
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    set(test ${name})
    if(ARG_SHARDS GREATER 1)
      set(test ${name}/${index})
    endif()
    add_test(NAME ${test} COMMAND ${name})
    # A shard holds many tests, each bounded by its own waits; the time-out
    # only ends a shard that hangs.
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index};${test_env}${sanitizer_env}"
      TIMEOUT 1800 PROCESSORS ${ARG_PROCESSORS} LABELS ${name})
    if(ARG_COST)
      set_tests_properties(${test} PROPERTIES COST ${ARG_COST})
    endif()
  endforeach()
endfunction()

# quillon_embed_files(<target> <output.cpp> HEADER <include> NAMESPACE <ns>
#                     ARRAY <name> COUNT <name> FILES <files...>)
# Compiles the files into <target> as byte arrays (a table of
# text::EmbeddedFile rows, each with a terminating zero byte not counted in its
# size), so the program never depends on finding them at run time.
function(quillon_embed_files target output)
  cmake_parse_arguments(ARG "" "HEADER;NAMESPACE;ARRAY;COUNT" "FILES" ${ARGN})
  set(inputs ${ARG_FILES})
  list(SORT inputs)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${inputs})
  set(content "// generated from resources/ at configure time\n#include \"${ARG_HEADER}\"\nnamespace ${ARG_NAMESPACE} {\n")
  set(table "")
  set(index 0)
  foreach(input IN LISTS inputs)
    file(READ ${input} hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR byte_count "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    get_filename_component(base ${input} NAME)
    string(APPEND content "static const unsigned char kFile${index}[] = {${bytes}0x00};\n")
    string(APPEND table "  {\"${base}\", kFile${index}, ${byte_count}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  if(index EQUAL 0)
    string(APPEND content "static const unsigned char kNone[] = {0};\nconst text::EmbeddedFile ${ARG_ARRAY}[] = {{\"\", kNone, 0}};\nconst std::size_t ${ARG_COUNT} = 0;\n}\n")
  else()
    string(APPEND content "const text::EmbeddedFile ${ARG_ARRAY}[] = {\n${table}};\nconst std::size_t ${ARG_COUNT} = ${index};\n}\n")
  endif()
  file(CONFIGURE OUTPUT ${output} CONTENT "${content}" @ONLY)
  target_sources(${target} PRIVATE ${output})
endfunction()
