# Helpers that give every library, tool and test of the project the same shape and warnings.

# Warnings are errors in our own code only.
function(abz_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
      -Wno-unused-parameter)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # g++ 12 reports std::string copies inlined at -O2 as overlapping memcpy (-Wrestrict);
      # the reports are false and depend on the optimiser, so they would break only some builds.
      target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
  endif()
endfunction()

# abz_library(NAME folder DEPS lib...): a static library from src/<folder>/*.cpp plus
# src/<folder>/<posix|win32>/*.cpp, headers reachable as "<folder>/Header.h".
function(abz_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/${ABZ_PLATFORM}/*.cpp)
  add_library(${name} STATIC ${sources})
  # Internal headers serve the build tree only; an installed package offers include/abzip/ alone.
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  abz_warnings(${name})
endfunction()

# abz_test(NAME DEPS lib...): one GoogleTest program from the *.cpp of the current tests/ folder.
function(abz_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # Windows test programs run under wine, which reaches the host's files through drive Z:.
  set(host_drive "")
  if(CMAKE_CROSSCOMPILING AND WIN32)
    set(host_drive "Z:")
  endif()
  target_compile_definitions(${name} PRIVATE
    ABZ_TEST_DATA_DIR="${host_drive}${PROJECT_SOURCE_DIR}/tests/data"
    ABZ_BINARY_DIR="${host_drive}${PROJECT_BINARY_DIR}")
  abz_warnings(${name})
  # Parameterised cases are named by their suite's name generator; CMake's "pretty values" would
  # append GoogleTest's byte dump of the parameter to every such name instead.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 600)
endfunction()
