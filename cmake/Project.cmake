# Helpers shared by every folder.

# nav_test(NAME SOURCES... LIBS lib...): a GoogleTest executable registered with CTest.
# Each test runs in its own scratch folder below the build tree. Its time-out is a net
# against a hang, not a bound on speed: a test that runs programs may take minutes on a
# busy machine, and this one outranks the command line's (`ctest --timeout`).
function(nav_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} nav_testmain GTest::gtest GTest::gmock)
  set(workdir ${CMAKE_CURRENT_BINARY_DIR}/${name}.work)
  file(MAKE_DIRECTORY ${workdir})
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${workdir}
    DISCOVERY_TIMEOUT 300
    PROPERTIES TIMEOUT 1200 ENVIRONMENT "NAV_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()

# nav_area(NAME DEPS...): a platform area's static library from every *.cpp of its
# folder (tests excluded), and one test executable from its *_test.cpp files.
# Files are found by glob so that adding one needs no edit here.
function(nav_area name)
  cmake_parse_arguments(A "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM srcs ${tests})
  endif()
  foreach(x ${A_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${x})
  endforeach()
  if(NOT srcs)
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/platform ${PROJECT_SOURCE_DIR}/platform/include)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  if(tests)
    nav_test(${name}_tests SOURCES ${tests} LIBS ${name} ${A_TEST_DEPS})
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/Resources.cmake)

# nav_program(NAME SOURCES...): a device program; the runner provides its main().
function(nav_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE platform_runner_main platform)
endfunction()
