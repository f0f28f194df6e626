# Code generation for the hot code: the kernels and the software GPU's dispatch, tracing and
# binding files. Everything else builds at the build type's flags.
#
#   KESTRIX_CPU_TARGET   the processor the hot code is built for: "native" (default, the
#                        processor that configures), an -march name such as x86-64-v2 or
#                        x86-64-v3, or "" / "generic" for no -march at all (a portable build).
#
#   kestrix_cpu_tuned(<target> [SOURCES f...])
#       Builds the target (or only the given sources of it, in the calling folder) at -O3 (not
#       in Debug) for KESTRIX_CPU_TARGET, each file alone (sources with options of their own never
#       join a unity batch; a whole tuned target is taken out of unity builds).
#
# Floating point stays IEEE: no -ffast-math, and -ffp-contract=off, since with FMA units at
# hand g++ would otherwise fuse a * b + c, which rounds once instead of twice. Results would
# then depend on the processor and no longer match the portable build's bit for bit.
#
# "native" is resolved here, once per configure, into the flags the compiler picks for this
# processor, and those go on the command line. ccache keys hash the command line, not what
# -march=native means on the machine that compiles, so a literal -march=native would let a
# cache filled on one processor hand its objects to another. CI configures afresh on its own
# machine and so builds for the CI machine; use an explicit target for binaries that must run
# elsewhere.

set(KESTRIX_CPU_TARGET "native" CACHE STRING
    "Processor the kernels and the software GPU's hot code are built for: native, an -march name (x86-64-v3), or generic")

# The -march=native expansion of g++'s driver: the machine name, every feature switch and the
# cache sizes it passes to cc1plus. Empty when the driver says nothing usable (not g++).
function(kestrix_native_cpu_flags out)
    set(${out} "" PARENT_SCOPE)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        return()
    endif()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -march=native "-###" -E -x c++ /dev/null
                    ERROR_VARIABLE driver OUTPUT_QUIET RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        return()
    endif()
    string(REGEX MATCH "[^\n]*cc1plus[^\n]*" line "${driver}")
    separate_arguments(args UNIX_COMMAND "${line}")
    set(flags "")
    set(param FALSE)
    foreach(arg IN LISTS args)
        if(param)
            # One argument each, so that CMake's de-duplication of options keeps them all.
            list(APPEND flags "--param=${arg}")
            set(param FALSE)
        elseif(arg STREQUAL "--param")
            set(param TRUE)
        elseif(arg MATCHES "^-m")
            list(APPEND flags "${arg}")
        endif()
    endforeach()
    if(NOT flags MATCHES "-march=")
        set(flags "")
    endif()
    set(${out} "${flags}" PARENT_SCOPE)
endfunction()

set(KESTRIX_CPU_FLAGS "")
if(KESTRIX_CPU_TARGET STREQUAL "native")
    kestrix_native_cpu_flags(KESTRIX_CPU_FLAGS)
    if(NOT KESTRIX_CPU_FLAGS)
        # Another compiler (the fuzz builds' clang): the literal -march=native. Its ccache
        # entries then hold only for the processor that filled them.
        set(KESTRIX_CPU_FLAGS -march=native)
    endif()
elseif(NOT KESTRIX_CPU_TARGET STREQUAL "" AND NOT KESTRIX_CPU_TARGET STREQUAL "generic")
    include(CheckCXXCompilerFlag)
    check_cxx_compiler_flag(-march=${KESTRIX_CPU_TARGET} KESTRIX_CPU_TARGET_OK_${KESTRIX_CPU_TARGET})
    if(NOT KESTRIX_CPU_TARGET_OK_${KESTRIX_CPU_TARGET})
        message(FATAL_ERROR "KESTRIX_CPU_TARGET=${KESTRIX_CPU_TARGET}: the compiler takes no -march=${KESTRIX_CPU_TARGET}")
    endif()
    set(KESTRIX_CPU_FLAGS -march=${KESTRIX_CPU_TARGET})
endif()
list(APPEND KESTRIX_CPU_FLAGS -ffp-contract=off $<$<NOT:$<CONFIG:Debug>>:-O3>)

string(REGEX MATCH "-march=[^;]*" cpu_march "${KESTRIX_CPU_FLAGS}")
if(NOT cpu_march)
    set(cpu_march "no -march")
endif()
message(STATUS "Kestrix hot code: -O3, KESTRIX_CPU_TARGET=${KESTRIX_CPU_TARGET} (${cpu_march})")

function(kestrix_cpu_tuned target)
    cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
    if(ARG_SOURCES)
        set_property(SOURCE ${ARG_SOURCES} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS
                     ${KESTRIX_CPU_FLAGS})
    else()
        target_compile_options(${target} PRIVATE ${KESTRIX_CPU_FLAGS})
        # Each kernel file stays its own translation unit: a batch would let the compiler inline
        # across files and change the code the benchmarks measured.
        set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
    endif()
endfunction()
