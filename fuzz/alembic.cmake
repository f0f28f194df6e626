# The Alembic reader (platform/alembic), compiled once more on the instrumented runtime.
file(GLOB alembic_fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/alembic/*.cpp)
list(FILTER alembic_fuzz_sources EXCLUDE REGEX "_test\\.cpp$")
add_executable(alembic_archive_fuzzer ${CMAKE_CURRENT_LIST_DIR}/alembic_archive_fuzzer.cpp ${alembic_fuzz_sources})
target_link_libraries(alembic_archive_fuzzer PRIVATE kestrix_fuzz_runtime)
target_link_options(alembic_archive_fuzzer PRIVATE -fsanitize=fuzzer,${KESTRIX_FUZZ_SANITIZERS})
set_target_properties(alembic_archive_fuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)

# The Alembic mesh file over the reader, with the proxy model it builds on (fuzz/proxy.cmake).
file(GLOB alembic_mesh_file_fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/sdkutils/alembic/*.cpp)
list(FILTER alembic_mesh_file_fuzz_sources EXCLUDE REGEX "_test\\.cpp$")
add_executable(alembic_mesh_file_fuzzer ${CMAKE_CURRENT_LIST_DIR}/alembic_mesh_file_fuzzer.cpp
               ${alembic_mesh_file_fuzz_sources} ${alembic_fuzz_sources})
target_link_libraries(alembic_mesh_file_fuzzer PRIVATE kestrix_fuzz_proxy kestrix_fuzz_runtime)
target_link_options(alembic_mesh_file_fuzzer PRIVATE -fsanitize=fuzzer,${KESTRIX_FUZZ_SANITIZERS})
set_target_properties(alembic_mesh_file_fuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
