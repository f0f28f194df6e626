# The scene-changes file (.kestrix): its reader and writer compiled once more, instrumented,
# over the normal scene, animation, light and property libraries.
kestrix_fuzz_sources(fuzz_scene_changes_sources ${CMAKE_SOURCE_DIR}/src/scene_changes/*.cpp)
find_package(Qt5 COMPONENTS Core Gui REQUIRED)
kestrix_fuzz_executable(kestrix_fuzzer ${CMAKE_CURRENT_LIST_DIR}/kestrix_fuzzer.cpp ${fuzz_scene_changes_sources}
    LIBRARIES nebx_scene_states nebx_animation nebx_renderer nebx_lights nebx_properties sdkutils_base kx_log Qt5::Core
    Qt5::Gui)
target_include_directories(kestrix_fuzzer PRIVATE ${CMAKE_SOURCE_DIR})
# RapidJSON 1.1's internal stacks compare "null + size" on their first push (stack.h,
# Stack::Reserve), which the pointer-overflow check reports on every parse; that one check is
# left out here.
target_compile_options(kestrix_fuzzer PRIVATE
    -fsanitize=fuzzer-no-link,${KESTRIX_FUZZ_SANITIZERS} -fno-sanitize-recover=undefined
    -fno-sanitize=pointer-overflow -fno-omit-frame-pointer -g)
