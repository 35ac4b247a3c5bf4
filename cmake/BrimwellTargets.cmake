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
  endif()
  add_library(bw_${name} STATIC ${sources})
  target_include_directories(bw_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(bw_${name} PUBLIC ${L_DEPS} bw_asio)
  set_property(GLOBAL APPEND PROPERTY BW_CORE_LAYERS ${name})
endfunction()

# bw_test_folder(folder LIBS ...) makes one GoogleTest program test_<folder>
# from every .cpp under tests/<folder>, linking only the listed layers (and
# what they build on); each test case is its own ctest entry, run with the
# environment settings given under ENV.
function(bw_test_folder folder)
  cmake_parse_arguments(T "" "" "LIBS;LABELS;ENV" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  # The test files of a core folder compile in batches of eight, each batch
  # one translation unit: GoogleTest, Asio and the layers' headers are parsed
  # once per batch instead of once per file, which makes the test code compile
  # about 2.7 times faster. Helpers in a test file's anonymous namespace must
  # therefore not share a name with another file's of the same folder. (The
  # Qt layers' test folders still compile file by file.) A batch includes its
  # files by their path under tests/, never by an absolute path, so that a
  # clone elsewhere on the machine hits the same compile-cache entries.
  if(NOT "qt" IN_LIST T_LABELS)
    list(SORT sources)
    set(batches)
    set(content "")
    set(count 0)
    list(LENGTH sources total)
    foreach(source IN LISTS sources)
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/tests ${source})
      string(APPEND content "#include \"${relative}\"\n")
      math(EXPR count "${count} + 1")
      math(EXPR rest "${count} % 8")
      if(rest EQUAL 0 OR count EQUAL total)
        list(LENGTH batches index)
        set(batch ${CMAKE_CURRENT_BINARY_DIR}/batches/test_${folder}_${index}.cpp)
        file(CONFIGURE OUTPUT ${batch} CONTENT "${content}" @ONLY)
        list(APPEND batches ${batch})
        set(content "")
      endif()
    endforeach()
    set(sources ${batches})
  endif()
  add_executable(test_${folder} ${sources})
  target_link_libraries(test_${folder} PRIVATE ${T_LIBS} bw_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(test_${folder} PRIVATE ${BW_TEST_CODE_OPTIONS})
  # Every test case runs in a process of its own, and a sanitized program
  # linked as PIE spends a third of a short test applying its relocations at
  # start. The core's test programs link as fixed-address executables; those
  # linking Qt stay position-independent, as Qt requires.
  if(BW_SANITIZE AND NOT "qt" IN_LIST T_LABELS)
    target_link_options(test_${folder} PRIVATE -no-pie)
  endif()
  gtest_discover_tests(test_${folder} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "core;${folder};${T_LABELS}" ENVIRONMENT "${T_ENV}")
endfunction()
