# Helpers that let every folder declare its library and its tests in a few lines.
#
#   kestrix_library(<target> [STATIC|SHARED|MODULE] [SOURCES f...] [DEPS t...] [PRIVATE_DEPS t...]
#                   [UNITY_BATCH n] [PROPERTIES p v...] [PUBLIC_HEADERS h...])
#       Builds the folder's *.cpp (all but *_test.cpp unless SOURCES is given).
#       Headers are included from the repository root: #include "sdkutils/base/paths.h".
#       Every target publishes the root, so which headers a folder may include from another
#       (public ones of lower folders only) is held by scripts/check-includes, not here.
#       PUBLIC_HEADERS are the folder's headers that other folders may include (paths from the
#       folder, test support for their tests too); the rest are its own. scripts/check-includes
#       reads the list from this file's text, so it names files, never variables. A folder
#       that lists none is all public, for now. PROPERTIES go to the target (AUTOMOC ON ...).
#
#   kestrix_public_headers(<target> h...)
#       PUBLIC_HEADERS for a target made without kestrix_library. A folder's public headers are
#       those of all its calls.
#
#   kestrix_tests(<target> [SOURCES f...] [DEPS t...] [UNITY_BATCH n] [FIRST h...] [PRECOMPILE]
#                 [QT_APPLICATION name [APPLICATION_NAMES]] [PLUGSHELLS] [PROPERTIES p v...]
#                 [SUITE_COSTS suite seconds...] [SUITE_LOCKS suite lock...])
#       One test executable per folder from its *_test.cpp files, linked with the tests' own
#       main (tests/support/test_main.cpp: a private scratch folder per test process) and
#       registered with CTest, one CTest test per GoogleTest suite (cmake/KestrixTestSuites.cmake);
#       SUITE_COSTS gives long suites their rough seconds on two processors, so that they start
#       first; SUITE_LOCKS gives suites that hold something of the machine's (a fixed port) a
#       lock, so that suites of the same lock never run side by side. QT_APPLICATION runs its tests in one QApplication of that
#       program name on the offscreen platform (tests/support/qt_test_environment.cpp), with
#       APPLICATION_NAMES under the application's own names. PLUGSHELLS builds the plug-in
#       module first and names it (PLUGSHELLS_MODULE), for tests that read scenes with its
#       plugin types. PROPERTIES go to the target. GoogleTest and the FIRST headers (<ImfHeader.h>, say) come first
#       in each of its sources, so that no test file's using-directive (using namespace
#       TsUtils) is in force when a library header that a later file of the batch includes is
#       read for the first time. PRECOMPILE compiles them once for the target: that costs as
#       much as reading them in four batches, so only the largest test programs ask for it.
#
#   kestrix_xvfb_tests(<target> SOURCES f... [DEPS t...] [TEST name] [HARNESS] [UI_REFERENCES]
#                      [ON_SAMPLES] [PLUGSHELLS] [AFTER t...] [DEFINES d...] [PROPERTIES p v...]
#                      [TEST_PROPERTIES p v...] [WORKING_DIRECTORY dir] [NO_TEST]
#                      [QT_APPLICATION name [WEBENGINE]])
#       A test program that shows real windows, run by src/ui/window/xvfb_window_test.sh on a
#       private Xvfb as the CTest test TEST (the target's name less _tests), which skips
#       (77) where there is no Xvfb; scratch files go to the program's own test home.
#       HARNESS adds the widget test harness (src/ui/widgets/widget_test_harness.*),
#       UI_REFERENCES names the reference images' folder (KESTRIX_UI_REFERENCE_DIR),
#       ON_SAMPLES the samples and the plug-in module the real core loads; PLUGSHELLS the module
#       alone, as for kestrix_tests. PROPERTIES go to the target (AUTOMOC ON ...),
#       TEST_PROPERTIES to the test after SKIP_RETURN_CODE 77 TIMEOUT 120, which they may
#       override. NO_TEST builds the program only, for a folder that
#       registers its tests itself. QT_APPLICATION runs the tests in one QApplication of that
#       program name on the xcb platform, with WEBENGINE ready for WebEngine.
#
#   kestrix_script_test(<name> <script> [ARGS a...] [TEST_PROPERTIES p v...])
#       A test that runs a script of the folder with the source and build folders, then ARGS,
#       in a test home of its own (XDG folders and TMPDIR); TIMEOUT 900 unless TEST_PROPERTIES
#       say otherwise.
#
#   kestrix_unity(<target> <n>)
#       Compiles the target's sources n at a time, each batch as one translation unit, so that
#       the headers they share are read once a batch (a unity build); n of 1 or less leaves it
#       off. UNITY_BATCH does this for the two functions above; libraries default to
#       KESTRIX_LIBRARY_UNITY_BATCH, tests to KESTRIX_TEST_UNITY_BATCH. A source that cannot
#       share a batch (a name another file of the target also defines at file scope, a macro
#       it leaves defined) is marked with
#       set_source_files_properties(f PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON) beside the
#       reason. Sources with compile options of their own (the hot code) never join a batch.
#       -DKESTRIX_UNITY=OFF compiles every file alone: the check that each file includes what
#       it uses, which a batch can hide.

option(KESTRIX_UNITY "Compile sources in batches (unity builds); OFF compiles each file alone" ON)
# Sixteen test sources a batch: the test files are small beside the headers they read (13 % less
# compile than eight); KESTRIX_TEST_UNITY_BATCH=8 or 1 makes a test edit rebuild faster.
set(KESTRIX_TEST_UNITY_BATCH 16 CACHE STRING "Test sources compiled together in one batch, by default")
set(KESTRIX_LIBRARY_UNITY_BATCH 8 CACHE STRING "Library sources compiled together in one batch, by default")

option(KESTRIX_PCH "Precompile the first headers of the test programs that ask for it" ON)

# GoogleTest and the given headers first in every source of the test target, precompiled when
# asked (and KESTRIX_PCH is on).
function(kestrix_test_headers target precompile)
    if(precompile AND KESTRIX_PCH)
        target_precompile_headers(${target} PRIVATE <gtest/gtest.h> ${ARGN})
    else()
        foreach(header IN ITEMS <gtest/gtest.h> ${ARGN})
            string(REGEX REPLACE "^[<\"](.*)[>\"]$" "\\1" header "${header}")
            target_compile_options(${target} PRIVATE "SHELL:-include ${header}")
        endforeach()
    endif()
endfunction()

# How every test program compiles, those made with add_executable (the Xvfb programs, the
# probes) too: -O0, GoogleTest and the FIRST headers first (PRECOMPILE: precompiled), and
# batches of UNITY_BATCH sources (default KESTRIX_TEST_UNITY_BATCH).
function(kestrix_test_options target)
    cmake_parse_arguments(ARG "PRECOMPILE" "UNITY_BATCH" "FIRST" ${ARGN})
    if(NOT ARG_UNITY_BATCH)
        set(ARG_UNITY_BATCH ${KESTRIX_TEST_UNITY_BATCH})
    endif()
    # Test bodies are mostly expanded assertion macros: optimising them costs a fifth (-O2) or a
    # sixth (-O1) of their compile time and buys nothing, as the code they test is built, optimised,
    # with the libraries.
    if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
        target_compile_options(${target} PRIVATE -O0)
    endif()
    kestrix_unity(${target} ${ARG_UNITY_BATCH})
    kestrix_test_headers(${target} "${ARG_PRECOMPILE}" ${ARG_FIRST})
endfunction()

function(kestrix_unity target batch)
    if(KESTRIX_UNITY AND batch GREATER 1)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
        # In a batch every source is an included file, so GCC takes a test fixture in an
        # anonymous namespace for a header's type and warns of each test class built on it.
        target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
endfunction()

# Kept on the target as KESTRIX_PUBLIC_HEADERS (full paths); a name that is no file of the
# folder stops the configure, as it would the include check.
function(kestrix_public_headers target)
    foreach(header IN LISTS ARGN)
        set(path ${CMAKE_CURRENT_SOURCE_DIR}/${header})
        if(NOT EXISTS ${path} OR IS_DIRECTORY ${path})
            message(FATAL_ERROR "${target}: public header ${header} is not a file of ${CMAKE_CURRENT_SOURCE_DIR}")
        endif()
        set_property(TARGET ${target} APPEND PROPERTY KESTRIX_PUBLIC_HEADERS ${path})
    endforeach()
endfunction()

function(kestrix_library target)
    cmake_parse_arguments(ARG "STATIC;SHARED;MODULE" "UNITY_BATCH" "SOURCES;DEPS;PRIVATE_DEPS;PROPERTIES;PUBLIC_HEADERS"
        ${ARGN})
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
    if(NOT ARG_UNITY_BATCH)
        set(ARG_UNITY_BATCH ${KESTRIX_LIBRARY_UNITY_BATCH})
    endif()
    kestrix_unity(${target} ${ARG_UNITY_BATCH})
    if(ARG_PROPERTIES)
        set_target_properties(${target} PROPERTIES ${ARG_PROPERTIES})
    endif()
    kestrix_public_headers(${target} ${ARG_PUBLIC_HEADERS})
endfunction()

function(kestrix_tests target)
    if(NOT KESTRIX_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "PRECOMPILE;APPLICATION_NAMES;PLUGSHELLS" "UNITY_BATCH;QT_APPLICATION"
        "SOURCES;DEPS;FIRST;PROPERTIES;SUITE_COSTS;SUITE_LOCKS" ${ARGN})
    if(NOT ARG_SOURCES)
        file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    endif()
    if(ARG_QT_APPLICATION)
        # First, as the environment's file was in every folder.
        list(PREPEND ARG_SOURCES ${CMAKE_SOURCE_DIR}/tests/support/qt_test_environment.cpp)
    endif()
    if(NOT ARG_SOURCES)
        return()
    endif()
    if(NOT TARGET kestrix_test_main)
        add_library(kestrix_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)
        target_link_libraries(kestrix_test_main PUBLIC GTest::gtest)
        target_include_directories(kestrix_test_main PRIVATE ${CMAKE_SOURCE_DIR})
    endif()
    add_executable(${target} ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests ${ARG_PROPERTIES})
    set(precompile "")
    if(ARG_PRECOMPILE)
        set(precompile PRECOMPILE)
    endif()
    kestrix_test_options(${target} ${precompile} UNITY_BATCH ${ARG_UNITY_BATCH} FIRST ${ARG_FIRST})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} kestrix_test_main GTest::gtest GTest::gmock)
    if(ARG_QT_APPLICATION)
        target_compile_definitions(${target} PRIVATE KESTRIX_QT_TEST_PROGRAM="${ARG_QT_APPLICATION}"
            $<$<BOOL:${ARG_APPLICATION_NAMES}>:KESTRIX_QT_TEST_APPLICATION_NAMES>)
    endif()
    if(ARG_PLUGSHELLS)
        target_compile_definitions(${target} PRIVATE PLUGSHELLS_MODULE="$<TARGET_FILE:plugshells>")
        add_dependencies(${target} plugshells)
    endif()
    # Tests never touch the real home, nor the maker's servers (ports that refuse), nor start
    # the live-link servers on their fixed ports: per-user folders point into the build tree. They are
    # set through an env launcher, since a list-valued ENVIRONMENT property does not survive
    # test discovery.
    set(home ${CMAKE_BINARY_DIR}/test-home/${target})
    set(launcher
        "env;XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config;XDG_CACHE_HOME=${home}/cache;XDG_RUNTIME_DIR=${home}/run;TMPDIR=${home}/tmp;KESTRIX_TEST_HOME=${home};KESTRIX_CONFIG_SERVER=http://127.0.0.1:9;KESTRIX_TELEMETRY_SERVER=https://127.0.0.1:9;KESTRIX_LIVE_LINK_PORT=0")
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
    # One CTest test per suite, listed when CTest runs (the program must be built to be listed).
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
    file(GENERATE OUTPUT ${include_file} CONTENT
"set(KESTRIX_SUITES_TARGET [==[${target}]==])
set(KESTRIX_SUITES_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])
set(KESTRIX_SUITES_LAUNCHER [==[${launcher};KESTRIX_TEST_SKIP_CODE=77]==])
set(KESTRIX_SUITES_DIRECTORY [==[${CMAKE_CURRENT_SOURCE_DIR}]==])
set(KESTRIX_SUITES_FILE [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake]==])
set(KESTRIX_SUITES_COSTS [==[${ARG_SUITE_COSTS}]==])
set(KESTRIX_SUITES_LOCKS [==[${ARG_SUITE_LOCKS}]==])
set(KESTRIX_SUITES_INCLUDE [==[${include_file}]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/KestrixTestSuites.cmake]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory ${home}/data ${home}/config ${home}/run ${home}/tmp)
endfunction()

function(kestrix_xvfb_tests target)
    if(NOT KESTRIX_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "HARNESS;UI_REFERENCES;ON_SAMPLES;PLUGSHELLS;NO_TEST;WEBENGINE"
        "TEST;WORKING_DIRECTORY;QT_APPLICATION"
        "SOURCES;DEPS;AFTER;DEFINES;PROPERTIES;TEST_PROPERTIES" ${ARGN})
    set(sources ${ARG_SOURCES})
    set(defines ${ARG_DEFINES})
    if(ARG_QT_APPLICATION)
        list(PREPEND sources ${CMAKE_SOURCE_DIR}/tests/support/qt_test_environment.cpp)
        list(APPEND defines KESTRIX_QT_TEST_PROGRAM="${ARG_QT_APPLICATION}" KESTRIX_QT_TEST_PLATFORM="xcb")
        if(ARG_WEBENGINE)
            list(APPEND defines KESTRIX_QT_TEST_WEBENGINE)
        endif()
    endif()
    if(ARG_HARNESS)
        list(PREPEND sources ${CMAKE_SOURCE_DIR}/src/ui/widgets/widget_test_harness.h
            ${CMAKE_SOURCE_DIR}/src/ui/widgets/widget_test_harness.cpp)
    endif()
    add_executable(${target} ${sources})
    kestrix_test_options(${target})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} kestrix_test_main GTest::gtest)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests ${ARG_PROPERTIES})
    if(ARG_UI_REFERENCES)
        list(APPEND defines KESTRIX_UI_REFERENCE_DIR="${CMAKE_SOURCE_DIR}/tests/data/ui")
    endif()
    if(ARG_ON_SAMPLES)
        list(APPEND defines KESTRIX_SAMPLES_PATH="${CMAKE_SOURCE_DIR}/samples")
        set(ARG_PLUGSHELLS TRUE)
    endif()
    if(ARG_PLUGSHELLS)
        list(APPEND defines PLUGSHELLS_MODULE="$<TARGET_FILE:plugshells>")
        list(APPEND ARG_AFTER plugshells)
    endif()
    if(defines)
        target_compile_definitions(${target} PRIVATE ${defines})
    endif()
    if(ARG_AFTER)
        list(REMOVE_DUPLICATES ARG_AFTER)
        add_dependencies(${target} ${ARG_AFTER})
    endif()
    set(home ${CMAKE_BINARY_DIR}/test-home/${target})
    file(MAKE_DIRECTORY ${home}/tmp)
    if(ARG_NO_TEST)
        return()
    endif()
    set(name ${ARG_TEST})
    if(NOT name)
        string(REGEX REPLACE "_tests$" "" name ${target})
    endif()
    set(directory)
    if(ARG_WORKING_DIRECTORY)
        set(directory WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
    endif()
    add_test(NAME ${name}
        COMMAND env TMPDIR=${home}/tmp KESTRIX_LIVE_LINK_PORT=0 ${CMAKE_SOURCE_DIR}/src/ui/window/xvfb_window_test.sh ${CMAKE_SOURCE_DIR}
            $<TARGET_FILE:${target}>
        ${directory})
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 ${ARG_TEST_PROPERTIES})
endfunction()

function(kestrix_script_test name script)
    cmake_parse_arguments(ARG "" "" "ARGS;TEST_PROPERTIES" ${ARGN})
    set(home ${CMAKE_BINARY_DIR}/test-home/${name})
    file(MAKE_DIRECTORY ${home}/data ${home}/config ${home}/cache ${home}/run ${home}/tmp)
    add_test(NAME ${name}
        COMMAND env XDG_DATA_HOME=${home}/data XDG_CONFIG_HOME=${home}/config
            XDG_CACHE_HOME=${home}/cache XDG_RUNTIME_DIR=${home}/run TMPDIR=${home}/tmp
            KESTRIX_LIVE_LINK_PORT=0 ${CMAKE_CURRENT_SOURCE_DIR}/${script} ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${ARG_ARGS})
    set_tests_properties(${name} PROPERTIES TIMEOUT 900 ${ARG_TEST_PROPERTIES})
endfunction()

# ctest starts the costliest tests first. A fresh clone has no timings of its own, so without a
# cost the slowest tests start in list order, and one that starts last holds the end of the run
# alone. Costs are rough seconds on two processors; tests a configuration leaves out are skipped.
function(kestrix_tests_cost cost)
    foreach(test IN LISTS ARGN)
        if(TEST ${test})
            set_tests_properties(${test} PROPERTIES COST ${cost})
        endif()
    endforeach()
endfunction()
