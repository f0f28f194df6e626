# Read by CTest, not by the configure: the tests of one GoogleTest program, one CTest test per test
# suite. A process per case paid the program's start (loading its few hundred libraries) for every
# case, a third of the whole run's processor time on a small machine; the cases of a suite run in
# one process, one after another, as GoogleTest runs them.
#
# The include file kestrix_tests writes sets, before including this one:
#   KESTRIX_SUITES_TARGET       the program's target name (the test's name if it cannot be listed)
#   KESTRIX_SUITES_EXECUTABLE   the program
#   KESTRIX_SUITES_LAUNCHER     the command before it (env and the test's folders); it sets
#                               KESTRIX_TEST_SKIP_CODE=77, which the test main gives a run whose
#                               every case skipped itself, so CTest shows the suite skipped
#   KESTRIX_SUITES_DIRECTORY    the working directory
#   KESTRIX_SUITES_FILE         where the list of suites is kept between runs
#   KESTRIX_SUITES_COSTS        suite;cost pairs: costs in rough seconds on two processors, so that
#                               CTest starts long suites first on a fresh clone
#   KESTRIX_SUITES_LOCKS        suite;lock pairs: suites of one lock never run side by side
#   KESTRIX_SUITES_INCLUDE      the include file itself (a new one, or a new copy of this file,
#                               lists the suites again)

if(NOT EXISTS "${KESTRIX_SUITES_EXECUTABLE}")
    # Labelled too: ctest -L '^<program>$' then fails on it rather than finding no tests.
    add_test("${KESTRIX_SUITES_TARGET}_NOT_BUILT" "${KESTRIX_SUITES_TARGET}_NOT_BUILT")
    set_tests_properties("${KESTRIX_SUITES_TARGET}_NOT_BUILT" PROPERTIES LABELS "${KESTRIX_SUITES_TARGET}")
    return()
endif()

if(NOT EXISTS "${KESTRIX_SUITES_FILE}" OR
   NOT "${KESTRIX_SUITES_FILE}" IS_NEWER_THAN "${KESTRIX_SUITES_EXECUTABLE}" OR
   NOT "${KESTRIX_SUITES_FILE}" IS_NEWER_THAN "${KESTRIX_SUITES_INCLUDE}" OR
   NOT "${KESTRIX_SUITES_FILE}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
    # Listing takes seconds on a loaded machine: a short limit once left a program's tests out.
    execute_process(
        COMMAND ${KESTRIX_SUITES_LAUNCHER} "${KESTRIX_SUITES_EXECUTABLE}" --gtest_list_tests
        WORKING_DIRECTORY "${KESTRIX_SUITES_DIRECTORY}"
        TIMEOUT 120
        OUTPUT_VARIABLE listing
        ERROR_VARIABLE listing_errors
        RESULT_VARIABLE listed)
    if(NOT listed EQUAL 0)
        # Not kept, so the next run lists again. The program runs whole instead, so that its
        # failure to start is a failed test with the program's own words, never tests left out.
        message(WARNING "${KESTRIX_SUITES_EXECUTABLE} could not list its tests (${listed}): ${listing_errors}")
        add_test("${KESTRIX_SUITES_TARGET}" ${KESTRIX_SUITES_LAUNCHER} "${KESTRIX_SUITES_EXECUTABLE}")
        set_tests_properties("${KESTRIX_SUITES_TARGET}" PROPERTIES
            WORKING_DIRECTORY "${KESTRIX_SUITES_DIRECTORY}" LABELS "${KESTRIX_SUITES_TARGET}")
        return()
    endif()

    # "Suite." lines, each followed by its "  Case" lines; a parameterised one carries a
    # "  # GetParam() = ..." note, whose text may hold anything, so notes go first.
    string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
    string(REPLACE ";" "" listing "${listing}")
    string(REPLACE "[" "" listing "${listing}")
    string(REPLACE "]" "" listing "${listing}")
    string(REGEX REPLACE "\r?\n" ";" lines "${listing}")
    set(suites "")
    set(suite "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^([^ ].*)\\.$")
            set(suite "${CMAKE_MATCH_1}")
            list(APPEND suites "${suite}")
            set(enabled_${suite} 0)
        elseif(suite AND line MATCHES "^  ([^ ]+)$")
            set(case "${CMAKE_MATCH_1}")
            if(NOT suite MATCHES "^DISABLED_|/DISABLED_" AND NOT case MATCHES "^DISABLED_")
                math(EXPR enabled_${suite} "${enabled_${suite}} + 1")
            endif()
        endif()
    endforeach()

    set(launcher "")
    foreach(word IN LISTS KESTRIX_SUITES_LAUNCHER)
        string(APPEND launcher " [==[${word}]==]")
    endforeach()
    set(script "")
    set(pair_lists KESTRIX_SUITES_COSTS KESTRIX_SUITES_LOCKS)
    set(pair_properties COST RESOURCE_LOCK)
    foreach(suite IN LISTS suites)
        string(APPEND script "add_test([==[${suite}]==]${launcher} [==[${KESTRIX_SUITES_EXECUTABLE}]==]"
            " [==[--gtest_filter=${suite}.*]==])\n")
        # The program's name as the label: ctest -L '^<program>$' runs its suites. CTest sets
        # these on every test of the suite's name, so no two programs share a suite's name
        # (tests/suite_labels holds that).
        set(properties "WORKING_DIRECTORY [==[${KESTRIX_SUITES_DIRECTORY}]==] SKIP_RETURN_CODE 77"
            " LABELS [==[${KESTRIX_SUITES_TARGET}]==]")
        if(enabled_${suite} EQUAL 0)
            string(APPEND properties " DISABLED TRUE")
        endif()
        foreach(pairs property IN ZIP_LISTS pair_lists pair_properties)
            list(FIND ${pairs} "${suite}" at)
            if(at GREATER_EQUAL 0)
                math(EXPR at "${at} + 1")
                list(GET ${pairs} ${at} value)
                string(APPEND properties " ${property} [==[${value}]==]")
            endif()
        endforeach()
        string(APPEND script "set_tests_properties([==[${suite}]==] PROPERTIES ${properties})\n")
    endforeach()
    file(WRITE "${KESTRIX_SUITES_FILE}" "${script}")
endif()

include("${KESTRIX_SUITES_FILE}")
