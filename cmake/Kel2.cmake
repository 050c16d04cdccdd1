# Common build rules for every target of the project.

set(KEL2_WARNINGS -Wall -Wextra -Werror)
set(KEL2_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(KEL2_HAVE_LIBFUZZER ON)
else()
  set(KEL2_HAVE_LIBFUZZER OFF)
endif()

if(KEL2_SANITIZE)
  add_compile_options(${KEL2_SANITIZER_FLAGS})
  add_link_options(${KEL2_SANITIZER_FLAGS})
  # Stack use after return is a check ASan leaves off unless
  # ASAN_OPTIONS=detect_stack_use_after_return=1 asks for it, which nothing
  # here does; without its instrumentation the code compiles a tenth faster.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-fsanitize-address-use-after-return=never)
  endif()
endif()
add_compile_options(${KEL2_WARNINGS})
# lld links the many test and program executables in a fraction of the time
# of the default linker (scripts/deps installs it; without it the default
# linker is used).
find_program(KEL2_LLD ld.lld)
if(KEL2_LLD)
  add_link_options(-fuse-ld=lld)
endif()
# g++ 12 at -O3 reports false overlaps inside libstdc++'s string
# concatenation (GCC bug 105329); the warning is not trusted there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
  add_compile_options(-Wno-restrict)
endif()
# In the sanitizer build every library carries fuzzing coverage, so the fuzz
# targets see the code they exercise (the libFuzzer runtime is linked only
# into the fuzz targets).  KEL2_FUZZ_COVERAGE: "full" is libFuzzer's whole
# instrumentation (edge counters, comparison and indirect-call tracing:
# what long fuzzing runs want, the fuzz preset of scripts/fuzz); "edges" the
# edge counters alone, which guide the brief runs of scripts/test and cost
# the many tests that run on the same libraries far less.
set(KEL2_FUZZ_COVERAGE full CACHE STRING "Coverage the libraries carry for the fuzz targets: full or edges")
set_property(CACHE KEL2_FUZZ_COVERAGE PROPERTY STRINGS full edges)
set(KEL2_COVERAGE_FLAGS "")
set(KEL2_NO_COVERAGE_FLAGS "")
if(KEL2_SANITIZE AND KEL2_HAVE_LIBFUZZER)
  if(KEL2_FUZZ_COVERAGE STREQUAL "full")
    set(KEL2_COVERAGE_FLAGS -fsanitize=fuzzer-no-link)
    set(KEL2_NO_COVERAGE_FLAGS -fno-sanitize=fuzzer-no-link)
  elseif(KEL2_FUZZ_COVERAGE STREQUAL "edges")
    set(KEL2_COVERAGE_FLAGS -fsanitize-coverage=inline-8bit-counters,pc-table)
    set(KEL2_NO_COVERAGE_FLAGS -fno-sanitize-coverage=inline-8bit-counters,pc-table)
  else()
    message(FATAL_ERROR "KEL2_FUZZ_COVERAGE is full or edges, not \"${KEL2_FUZZ_COVERAGE}\"")
  endif()
  add_compile_options(${KEL2_COVERAGE_FLAGS})
endif()

# Files made by other people's tools, which the readers are tested on.
set(KEL2_SHARED_DIR ${CMAKE_SOURCE_DIR}/../shared CACHE PATH "The shared directory beside the checkout")
set(KEL2_REALWORLD_DIR ${KEL2_SHARED_DIR}/realworld)
if(KEL2_BUILD_TESTS AND NOT EXISTS ${KEL2_REALWORLD_DIR})
  message(WARNING "No real-world test files in ${KEL2_REALWORLD_DIR}: the tests that read them will fail. "
                  "Point -DKEL2_SHARED_DIR at the directory that holds realworld/.")
endif()

# kel2_library(NAME SOURCES... [LIBS ...])
function(kel2_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
endfunction()

# kel2_program(NAME SOURCES... [LIBS ...]): an installed command-line program.
function(kel2_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The installed programs, for the tests that check each has its --help
  # and its manual page.
  set_property(GLOBAL APPEND PROPERTY KEL2_INSTALLED_PROGRAMS ${name})
endfunction()

if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(KEL2_TEST_PCH ON)
else()
  set(KEL2_TEST_PCH OFF)
endif()

# What every test translation unit is compiled with (the precompiled
# GoogleTest headers need the same flags in every user).  The first call
# makes kel2_test_pch, the one target that compiles those headers.
function(kel2_test_settings target)
  if(target STREQUAL "kel2_test_pch")
    if(NOT KEL2_TEST_PCH OR TARGET kel2_test_pch)
      return()
    endif()
    file(WRITE ${CMAKE_BINARY_DIR}/kel2_test_pch.cpp "// The precompiled GoogleTest headers' own object.\n")
    add_library(kel2_test_pch OBJECT ${CMAKE_BINARY_DIR}/kel2_test_pch.cpp)
    target_precompile_headers(kel2_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock)
  # In the sanitizer build the tests' own code is compiled without
  # optimisation and without fuzzing coverage: its checks are the same, it
  # compiles in half the time, and the code under test keeps its flags.
  if(KEL2_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
    target_compile_options(${target} PRIVATE ${KEL2_NO_COVERAGE_FLAGS})
  endif()
  target_compile_definitions(${target} PRIVATE
    KEL2_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KEL2_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KEL2_REALWORLD_DIR="${KEL2_REALWORLD_DIR}")
endfunction()

# kel2_test(NAME SOURCES... [LIBS ...]): a GoogleTest executable run by ctest.
function(kel2_test name)
  if(NOT KEL2_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  kel2_test_settings(kel2_test_pch)
  add_executable(${name} ${A_SOURCES})
  kel2_test_settings(${name})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest_main)
  # The GoogleTest and GoogleMock headers are compiled once for all tests
  # (with clang, which scripts/test uses; g++ 12 sees false overflows in
  # libstdc++'s string code when the headers come precompiled).
  if(KEL2_TEST_PCH)
    target_precompile_headers(${name} REUSE_FROM kel2_test_pch)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  # Started before the fuzz runs (cost 0), which are short and fill the end.
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "KEL2_BOARD=sim" COST 10)
endfunction()

# kel2_fuzz(NAME SOURCE [CORPUS dir] [LIBS ...]): a libFuzzer target (clang
# only); ctest runs it on its corpus for KEL2_FUZZ_SECONDS seconds (from the
# environment when the tests run; 2 unless set: scripts/fuzz SECONDS runs
# them longer).  The code it fuzzes comes from the libraries it links, which
# carry the fuzzer's coverage instrumentation in the sanitizer build, so
# nothing is compiled twice.  libFuzzer stops only once more than
# -max_total_time whole seconds have passed, so S seconds are asked as S - 1
# (at least 1).
function(kel2_fuzz name)
  if(NOT KEL2_BUILD_TESTS OR NOT KEL2_HAVE_LIBFUZZER)
    return()
  endif()
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  # The harness itself is compiled without optimisation (it is glue; the
  # code it fuzzes keeps its flags), with the fuzzer's coverage, so that
  # what the libraries' headers inline into it is still seen.
  target_compile_options(${name} PRIVATE -O0 -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(workdir ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
  file(MAKE_DIRECTORY ${workdir})
  set(seeds "")
  if(A_CORPUS)
    set(seeds ${A_CORPUS})
  endif()
  add_test(NAME ${name}
    COMMAND sh -c "s=\${KEL2_FUZZ_SECONDS:-2}; exec \"$0\" -max_total_time=$((s > 1 ? s - 1 : 1)) -rss_limit_mb=2048 -print_final_stats=0 \"$@\""
      $<TARGET_FILE:${name}> ${workdir} ${seeds})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "KEL2_BOARD=sim" LABELS fuzz TIMEOUT 0)
endfunction()

# kel2_bench(NAME SOURCES... [LIBS ...]): a Google Benchmark executable (not run by ctest).
function(kel2_bench name)
  if(NOT KEL2_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  # `benchmarks` builds them all (scripts/bench).
  if(NOT TARGET benchmarks)
    add_custom_target(benchmarks)
  endif()
  add_dependencies(benchmarks ${name})
endfunction()
