# bw_batches(out name base sources...) sets `out` to batch files that each
# include about eight of the sources, so that a batch is compiled as one
# translation unit: the heavy headers (Asio, GoogleTest, Qt, the layers' own)
# are parsed once per batch instead of once per file, which roughly halves the
# compile time of a folder. The sources are spread evenly over the batches, in
# the order of their paths. A batch includes each file by its path under
# `base` (a folder on the include path), never by an absolute path, so that a
# clone elsewhere on the machine hits the same compile-cache entries; CMake's
# own unity build names absolute paths.
#
# Names at file scope (helpers in an anonymous namespace, static functions,
# file-local constants and types) must therefore differ from those of the other
# files of the same library or test folder.
function(bw_batches out name base)
  set(sources ${ARGN})
  list(SORT sources)
  list(LENGTH sources total)
  math(EXPR count "(${total} + 7) / 8")
  set(batches)
  set(taken 0)
  foreach(index RANGE 1 ${count})
    # The first `index` batches hold index * total / count files in all.
    math(EXPR until "${index} * ${total} / ${count}")
    set(content "")
    while(taken LESS until)
      list(GET sources ${taken} source)
      file(RELATIVE_PATH relative ${base} ${source})
      string(APPEND content "#include \"${relative}\"\n")
      math(EXPR taken "${taken} + 1")
    endwhile()
    set(batch ${CMAKE_CURRENT_BINARY_DIR}/batches/${name}_${index}.cpp)
    file(CONFIGURE OUTPUT ${batch} CONTENT "${content}" @ONLY)
    list(APPEND batches ${batch})
  endforeach()
  # GCC judges the sources of a batch as headers, since they are included, and
  # warns that a coroutine's frame holds a lambda of no linkage; in a source
  # file of its own that is fine, and it is fine in a batch too.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_source_files_properties(${batches} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
  endif()
  set(${out} ${batches} PARENT_SCOPE)
endfunction()

# bw_layer(name DEPS ... [FOLDERS a b]) makes the static library bw_<name> from
# every .cpp under src/<folder> for each folder (default: the name itself).
# Sources are globbed so that adding a file needs no edit here.
function(bw_layer name)
  cmake_parse_arguments(L "" "" "DEPS;FOLDERS" ${ARGN})
  if(NOT L_FOLDERS)
    set(L_FOLDERS ${name})
  endif()
  set(sources)
  foreach(folder IN LISTS L_FOLDERS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    set(stub ${CMAKE_BINARY_DIR}/generated/empty_${name}.cpp)
    file(WRITE ${stub} "namespace bw { void layerAnchor_${name}() {} }\n")
    set(sources ${stub})
  else()
    bw_batches(sources bw_${name} ${PROJECT_SOURCE_DIR}/src ${sources})
  endif()
  add_library(bw_${name} STATIC ${sources})
  target_include_directories(bw_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(bw_${name} PUBLIC ${L_DEPS} bw_asio)
  set_property(GLOBAL APPEND PROPERTY BW_CORE_LAYERS ${name})
endfunction()

# bw_test_folder(folder LIBS ...) makes one GoogleTest program test_<folder>
# from every .cpp under tests/<folder>, linking only the listed layers (and
# what they build on); each test case is its own ctest entry, run with the
# environment settings given under ENV (generator expressions allowed).
function(bw_test_folder folder)
  cmake_parse_arguments(T "" "" "LIBS;LABELS;ENV" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  # The test files compile in batches (bw_batches), included by their path
  # under tests/.
  bw_batches(sources test_${folder} ${PROJECT_SOURCE_DIR}/tests ${sources})
  add_executable(test_${folder} ${sources})
  target_link_libraries(test_${folder} PRIVATE ${T_LIBS} bw_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  # Every test case runs in a process of its own, and a sanitized program
  # linked as PIE spends a third of a short test applying its relocations at
  # start. The core's test programs link as fixed-address executables; those
  # linking Qt stay position-independent, as Qt requires.
  if(BW_SANITIZE AND NOT "qt" IN_LIST T_LABELS)
    target_link_options(test_${folder} PRIVATE -no-pie)
  endif()
  gtest_discover_tests(test_${folder} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  # Labels and environment reach the discovered tests through a file of our
  # own that ctest reads after the discovery's: the module's PROPERTIES option
  # would flatten a list (several labels, several variables) into words. Paths
  # the tests need (the built programs, data under tests/) are given here at
  # run time, never compiled in, so the test code is the same in every clone
  # and the compile cache serves them all.
  set(settings ${CMAKE_CURRENT_BINARY_DIR}/test_${folder}_settings.cmake)
  set(labels ${folder} ${T_LABELS})
  if(NOT "qt" IN_LIST T_LABELS)
    list(APPEND labels core)
  endif()
  file(GENERATE OUTPUT ${settings} CONTENT
"if(test_${folder}_TESTS)
  set_tests_properties(\${test_${folder}_TESTS} PROPERTIES LABELS [==[${labels}]==] ENVIRONMENT [==[${T_ENV}]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${settings})
endfunction()
