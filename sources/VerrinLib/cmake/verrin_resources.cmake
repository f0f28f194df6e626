# Build-time resources of a module: an ELF version note that getFileVersionInfo reads, and
# files and strings turned into byte arrays that the module registers while it loads.
set(VERRIN_RESOURCES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

# verrin_version_note(<target> <major> <minor> <build> <revision>)
function(verrin_version_note target major minor build revision)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_note.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT
"// Generated: the file version of ${target}.
asm(\".pushsection .note.kestrix.version, \\\"a\\\", @note\\n\"
    \".balign 4\\n\"
    \".long 8, 8, 1\\n\"
    \".asciz \\\"Kestrix\\\"\\n\"
    \".short ${major}, ${minor}, ${build}, ${revision}\\n\"
    \".balign 4\\n\"
    \".popsection\\n\");
")
    target_sources(${target} PRIVATE ${source})
    set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# verrin_embed_resources(<target> [FILES <file>...] [RCDATA <number> <file>...] [STRINGS <id> <text>...])
# A file is found by its file name; the table is generated again when a file changes.
function(verrin_embed_resources target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "FILES;RCDATA;STRINGS")
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
    set(strings_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_resource_strings.txt)
    set(strings_text "")
    set(strings ${ARG_STRINGS})
    while(strings)
        list(POP_FRONT strings id text)
        string(APPEND strings_text "${id}\n${text}\n")
    endwhile()
    file(CONFIGURE OUTPUT ${strings_file} CONTENT "${strings_text}")
    set(depends ${ARG_FILES} ${strings_file})
    set(rcdata ${ARG_RCDATA})
    while(rcdata)
        list(POP_FRONT rcdata number file)
        list(APPEND depends ${file})
    endwhile()
    string(REPLACE ";" "|" files "${ARG_FILES}")
    string(REPLACE ";" "|" rcdata_list "${ARG_RCDATA}")
    add_custom_command(OUTPUT ${source}
        COMMAND ${CMAKE_COMMAND} -DVERRIN_OUTPUT=${source} "-DVERRIN_FILES=${files}"
                "-DVERRIN_RCDATA=${rcdata_list}" -DVERRIN_STRINGS=${strings_file} -P ${VERRIN_RESOURCES_SCRIPT}
        DEPENDS ${depends} ${VERRIN_RESOURCES_SCRIPT}
        COMMENT "Embedding the resources of ${target}" VERBATIM)
    target_sources(${target} PRIVATE ${source})
    set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON GENERATED ON)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND VERRIN_OUTPUT)
    # One byte array per resource, then the table and its registration.
    set(arrays "")
    set(entries "")
    set(index 0)
    function(verrin_bytes_of path out)
        file(READ ${path} hex HEX)
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
        set(${out} "${bytes}" PARENT_SCOPE)
    endfunction()
    macro(verrin_add_array bytes kind name id)
        string(APPEND arrays "const uint8_t kData${index}[] = {${bytes}0};\n")
        string(APPEND entries "    {Verrin::WinApi::Detail::${kind}, ${name}, ${id}, kData${index}, sizeof kData${index} - 1},\n")
        math(EXPR index "${index} + 1")
    endmacro()
    string(REPLACE "|" ";" files "${VERRIN_FILES}")
    foreach(file ${files})
        verrin_bytes_of(${file} bytes)
        get_filename_component(name ${file} NAME)
        verrin_add_array("${bytes}" kFileResource "u\"${name}\"" 0)
    endforeach()
    string(REPLACE "|" ";" rcdata "${VERRIN_RCDATA}")
    while(rcdata)
        list(POP_FRONT rcdata number file)
        verrin_bytes_of(${file} bytes)
        verrin_add_array("${bytes}" kRcDataResource nullptr ${number})
    endwhile()
    file(STRINGS ${VERRIN_STRINGS} lines ENCODING UTF-8)
    while(lines)
        list(POP_FRONT lines id text)
        file(WRITE ${VERRIN_OUTPUT}.text "${text}")
        verrin_bytes_of(${VERRIN_OUTPUT}.text bytes)
        verrin_add_array("${bytes}" kStringResource nullptr ${id})
    endwhile()
    file(REMOVE ${VERRIN_OUTPUT}.text)
    file(WRITE ${VERRIN_OUTPUT}
"// Generated: the module's embedded resources.
#include <cstdint>

#include \"sources/VerrinLib/platform/windows/embedded_resources.h\"

namespace {
${arrays}
const Verrin::WinApi::Detail::EmbeddedResource kTable[] = {
${entries}};

struct Registration {
    Registration() { Verrin::WinApi::Detail::registerEmbeddedResources(kTable, kTable, ${index}); }
    ~Registration() { Verrin::WinApi::Detail::unregisterEmbeddedResources(kTable); }
} s_registration;
}  // namespace
")
endif()
