# Helpers shared by every folder's CMakeLists.txt.

# Fixture files as the test programs see them: under Wine the Unix root is drive Z:.
if(WIN32)
    set(RAVELIN_FIXTURES_DIR "Z:${CMAKE_SOURCE_DIR}/tests/fixtures")
else()
    set(RAVELIN_FIXTURES_DIR "${CMAKE_SOURCE_DIR}/tests/fixtures")
endif()

option(RAVELIN_FUZZ "Build the libFuzzer targets (native clang only)" OFF)

# Warnings as errors for our own code, exceptions and RTTI off in product code.
set(RAVELIN_WARNINGS -Wall -Wextra -Wshadow -Wformat=2 -Wundef -Wmissing-declarations -Werror)

function(ravelin_product_flags target)
    target_compile_options(${target} PRIVATE ${RAVELIN_WARNINGS}
        $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
    if(WIN32)
        # The plug-in's own Japanese texts reach Windows as Shift_JIS bytes.
        target_compile_options(${target} PRIVATE -fexec-charset=CP932)
    endif()
endfunction()

function(ravelin_test_flags target)
    target_compile_options(${target} PRIVATE ${RAVELIN_WARNINGS})
    if(WIN32)
        target_compile_options(${target} PRIVATE -fexec-charset=CP932)
    endif()
endfunction()

# ravelin_core_library(NAME source... [LINKS lib...]): one folder of the core as a static
# library over the listed libraries below it.
function(ravelin_core_library name)
    cmake_parse_arguments(LIB "" "" "LINKS" ${ARGN})
    add_library(${name} STATIC ${LIB_UNPARSED_ARGUMENTS})
    ravelin_product_flags(${name})
    if(RAVELIN_FUZZ)
        # Coverage counters in the core, so the fuzz targets see the code they drive.
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
    target_link_libraries(${name} PUBLIC ${LIB_LINKS} ravelin_platform_iface)
endfunction()

# GoogleTest from the sources of Debian's googletest package, built for each target.
macro(ravelin_setup_gtest)
    set(RAVELIN_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(${RAVELIN_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    include(GoogleTest)
endmacro()

# ravelin_add_test_suite(NAME [ENVIRONMENT var=value] source...): a GoogleTest executable
# over the core, with the fault-injecting platform layer; each test case becomes one ctest test,
# discovered when ctest runs (under Wine for the win32 tree), run with the given environment.
function(ravelin_add_test_suite name)
    cmake_parse_arguments(SUITE "" "ENVIRONMENT" "" ${ARGN})
    add_executable(${name} ${SUITE_UNPARSED_ARGUMENTS})
    ravelin_test_flags(${name})
    target_link_libraries(${name} PRIVATE ravelin_core_testing ravelin_test_support
        GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
        RAVELIN_FIXTURES="${RAVELIN_FIXTURES_DIR}")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 600 ENVIRONMENT "${SUITE_ENVIRONMENT}")
endfunction()

# ravelin_add_fuzzer(NAME SEEDS dir SOURCES source...): a libFuzzer target over the core,
# seeded from a folder under tests/fixtures/ and given the dictionary fuzz/NAME.dict (the
# tokens its input is made of: escape sequences, encoded-word pieces, header names, line ends).
# Each becomes a short ctest run (make check) over its seeds; make fuzz runs them longer. New
# inputs are kept under the build tree.
function(ravelin_add_fuzzer name)
    cmake_parse_arguments(FUZZ "" "SEEDS" "SOURCES" ${ARGN})
    set(dict ${CMAKE_SOURCE_DIR}/fuzz/${name}.dict)
    if(NOT EXISTS ${dict})
        message(FATAL_ERROR "fuzz target ${name} has no dictionary ${dict}")
    endif()
    add_executable(${name} ${FUZZ_SOURCES})
    ravelin_test_flags(${name})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ravelin_core_testing)
    set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
    set(seeds ${CMAKE_SOURCE_DIR}/tests/fixtures/${FUZZ_SEEDS})
    add_test(NAME fuzz.${name}
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            sh -c "mkdir -p '${corpus}' && exec \"$0\" -max_total_time=\${RAVELIN_FUZZ_SECONDS:-10} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -dict='${dict}' '${corpus}' '${seeds}'"
            $<TARGET_FILE:${name}>)
    # libFuzzer bounds its own run (-max_total_time); the test timeout only has to exceed it.
    set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 86400 LABELS fuzz)
    set_property(GLOBAL APPEND PROPERTY RAVELIN_FUZZERS ${name})
endfunction()
