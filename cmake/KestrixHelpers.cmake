# Helpers that let every folder declare its library and its tests in a few lines.
#
#   kestrix_library(<target> [STATIC|SHARED|MODULE] [SOURCES f...] [DEPS t...] [PRIVATE_DEPS t...])
#       Builds the folder's *.cpp (all but *_test.cpp unless SOURCES is given).
#       Headers are included from the repository root: #include "sdkutils/base/paths.h".
#       Every target publishes the root, so which headers a folder may include from another
#       (public ones of lower folders only) is held by scripts/check-includes, not here.
#
#   kestrix_tests(<target> [SOURCES f...] [DEPS t...])
#       One test executable per folder from its *_test.cpp files, linked with the tests' own
#       main (tests/support/test_main.cpp: a private scratch folder per test process) and
#       registered with CTest.

function(kestrix_library target)
    cmake_parse_arguments(ARG "STATIC;SHARED;MODULE" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    if(NOT ARG_SOURCES)
        file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
             ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
        list(FILTER ARG_SOURCES EXCLUDE REGEX "_test\\.cpp$")
    endif()
    set(kind STATIC)
    if(ARG_SHARED)
        set(kind SHARED)
    elseif(ARG_MODULE)
        set(kind MODULE)
    endif()
    add_library(${target} ${kind} ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    if(ARG_DEPS)
        target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    endif()
    if(ARG_PRIVATE_DEPS)
        target_link_libraries(${target} PRIVATE ${ARG_PRIVATE_DEPS})
    endif()
endfunction()

function(kestrix_tests target)
    if(NOT KESTRIX_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    if(NOT ARG_SOURCES)
        file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    endif()
    if(NOT ARG_SOURCES)
        return()
    endif()
    if(NOT TARGET kestrix_test_main)
        add_library(kestrix_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)
        target_link_libraries(kestrix_test_main PUBLIC GTest::gtest)
    endif()
    add_executable(${target} ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    # Test bodies are mostly expanded assertion macros: optimising them fully costs a fifth of
    # their compile time and buys nothing, as the code they test is built with the libraries.
    if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
        target_compile_options(${target} PRIVATE -O1)
    endif()
    target_compile_options(${target} PRIVATE ${KESTRIX_LEAN_DEBUG_FLAGS})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} kestrix_test_main GTest::gtest GTest::gmock)
    # Tests never touch the real home, nor the maker's server (a port that refuses): per-user
    # folders point into the build tree. They are
    # set through an env launcher, since a list-valued ENVIRONMENT property does not survive
    # test discovery.
    set(home ${CMAKE_BINARY_DIR}/test-home/${target})
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
        "env;XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config;XDG_RUNTIME_DIR=${home}/run;TMPDIR=${home}/tmp;KESTRIX_TEST_HOME=${home};KESTRIX_CONFIG_SERVER=http://127.0.0.1:9")
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory ${home}/data ${home}/config ${home}/run ${home}/tmp)
endfunction()
