# Protocol definitions compiled at build time; nothing generated is committed.
#
#   kestrix_proto_library(<target> ROOT <dir> PROTOS f... [GRPC f...])
#       Runs protoc on each of PROTOS (paths relative to ROOT, the import root, so that files
#       and their imports read as "v1beta2/x.proto") for the full runtime, and the gRPC plug-in
#       on the GRPC files (a subset of PROTOS: those with services whose stubs are used). The
#       output mirrors ROOT under the folder's build tree and becomes the target's include
#       folder (as a system folder: generated code is not ours to warn about), so consumers
#       write #include "v1beta2/x.pb.h". One static library holds the generated code; it links
#       protobuf, and gRPC++ when GRPC is given. Link it only from the sources that need the
#       messages: its headers are heavy and never belong in widely included headers.
#       kestrix_proto_library_python(<name> ROOT <dir> PROTOS f... [GRPC f...]) beside it makes
#       the Python modules of the same files for test peers (target <name>, output folder in
#       the variable <name>_DIR).

find_package(Protobuf REQUIRED)
find_package(gRPC CONFIG QUIET)
find_program(KESTRIX_GRPC_CPP_PLUGIN grpc_cpp_plugin)
find_program(KESTRIX_GRPC_PYTHON_PLUGIN grpc_python_plugin)

# The generated outputs of one kind for every file, into the list out_var.
function(kestrix_proto_outputs out_var dir files suffixes)
    set(outputs "")
    foreach(file IN LISTS files)
        string(REGEX REPLACE "\\.proto$" "" stem ${file})
        foreach(suffix IN LISTS suffixes)
            list(APPEND outputs ${dir}/${stem}${suffix})
        endforeach()
    endforeach()
    set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()

# The arguments both functions take: root (absolute), out (the output folder, made) and inputs
# (every definition file, absolute), in the caller's scope.
macro(kestrix_proto_arguments folder)
    cmake_parse_arguments(ARG "" "ROOT" "PROTOS;GRPC" ${ARGN})
    get_filename_component(root ${ARG_ROOT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${folder})
    file(MAKE_DIRECTORY ${out})
    kestrix_proto_outputs(inputs ${root} "${ARG_PROTOS}" ".proto")
endmacro()

function(kestrix_proto_library target)
    kestrix_proto_arguments(${target}_generated ${ARGN})
    set(sources "")
    foreach(file IN LISTS ARG_PROTOS)
        kestrix_proto_outputs(generated ${out} ${file} ".pb.cc;.pb.h")
        set(args --proto_path=${root} --cpp_out=${out})
        if(file IN_LIST ARG_GRPC)
            if(NOT KESTRIX_GRPC_CPP_PLUGIN OR NOT gRPC_FOUND)
                message(FATAL_ERROR "${target}: gRPC (libgrpc++-dev, protobuf-compiler-grpc) is not installed")
            endif()
            kestrix_proto_outputs(stubs ${out} ${file} ".grpc.pb.cc;.grpc.pb.h")
            list(APPEND generated ${stubs})
            list(APPEND args --grpc_out=${out} --plugin=protoc-gen-grpc=${KESTRIX_GRPC_CPP_PLUGIN})
        endif()
        # Every file of the library as a dependency: an import that changes regenerates its users.
        add_custom_command(OUTPUT ${generated}
            COMMAND protobuf::protoc ${args} ${root}/${file}
            DEPENDS ${inputs} protobuf::protoc
            COMMENT "protoc ${file}"
            VERBATIM)
        list(APPEND sources ${generated})
    endforeach()
    list(FILTER sources INCLUDE REGEX "\\.cc$")
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} SYSTEM PUBLIC ${out})
    target_link_libraries(${target} PUBLIC protobuf::libprotobuf)
    if(ARG_GRPC)
        target_link_libraries(${target} PUBLIC gRPC::grpc++)
    endif()
    # Each generated file defines the same file-scope tables, so they never share a batch.
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON UNITY_BUILD OFF)
    # The messages' parsing and writing run in the protobuf library; the generated code around
    # it compiles a third faster at -O1 and is never where the time goes.
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
endfunction()

function(kestrix_proto_library_python name)
    kestrix_proto_arguments(${name}_python ${ARGN})
    kestrix_proto_outputs(generated ${out} "${ARG_PROTOS}" "_pb2.py")
    if(ARG_GRPC)
        if(NOT KESTRIX_GRPC_PYTHON_PLUGIN)
            message(FATAL_ERROR "${name}: grpc_python_plugin (protobuf-compiler-grpc) is not installed")
        endif()
        kestrix_proto_outputs(stubs ${out} "${ARG_GRPC}" "_pb2_grpc.py")
        list(APPEND generated ${stubs})
        add_custom_command(OUTPUT ${stubs}
            COMMAND protobuf::protoc --proto_path=${root} --grpc_out=${out}
                    --plugin=protoc-gen-grpc=${KESTRIX_GRPC_PYTHON_PLUGIN} ${ARG_GRPC}
            WORKING_DIRECTORY ${root}
            DEPENDS ${inputs} protobuf::protoc
            VERBATIM)
    endif()
    kestrix_proto_outputs(messages ${out} "${ARG_PROTOS}" "_pb2.py")
    add_custom_command(OUTPUT ${messages}
        COMMAND protobuf::protoc --proto_path=${root} --python_out=${out} ${ARG_PROTOS}
        WORKING_DIRECTORY ${root}
        DEPENDS ${inputs} protobuf::protoc
        COMMENT "protoc --python_out (${name})"
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${generated})
    set(${name}_DIR ${out} PARENT_SCOPE)
endfunction()
