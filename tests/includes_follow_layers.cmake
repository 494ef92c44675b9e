# Every quoted include of every layer's sources names a header of a layer that layer sees.
# The include folders stop an include against the layers only where the compiler searches them;
# a quoted include is first looked up beside the including file, where a header of another
# layer may sit. So each include is resolved here as the compiler does (beside the file, then
# from the source root, which the include folders mirror) and the file it finds is placed in
# its layer. An include that finds no file of the source tree is a generated one (ui_widget.h).
#
#   cmake -DLAYER_MAP=build/layers/layer_map.cmake -DSOURCE_DIR=. -P includes_follow_layers.cmake

cmake_minimum_required(VERSION 3.22)

include(${LAYER_MAP})
if(NOT TABRIX_LAYERS)
    message(FATAL_ERROR "${LAYER_MAP} names no layer")
endif()

foreach(layer IN LISTS TABRIX_LAYERS)
    foreach(file IN LISTS TABRIX_LAYER_${layer}_SOURCES)
        set(layer_of_${file} ${layer})
    endforeach()
endforeach()

set(files 0)
set(includes 0)
set(faults 0)
foreach(layer IN LISTS TABRIX_LAYERS)
    foreach(file IN LISTS TABRIX_LAYER_${layer}_SOURCES)
        if(NOT EXISTS ${SOURCE_DIR}/${file})
            message(SEND_ERROR "${file} of ${layer} is not in the source tree")
            math(EXPR faults "${faults} + 1")
            continue()
        endif()
        math(EXPR files "${files} + 1")
        file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        get_filename_component(folder ${file} DIRECTORY)
        if(NOT folder STREQUAL "")
            string(APPEND folder "/")
        endif()
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" named "${line}")
            math(EXPR includes "${includes} + 1")
            set(found "")
            foreach(candidate ${folder}${named} ${named})
                cmake_path(NORMAL_PATH candidate)
                if(EXISTS ${SOURCE_DIR}/${candidate} AND NOT IS_DIRECTORY ${SOURCE_DIR}/${candidate})
                    set(found ${candidate})
                    break()
                endif()
            endforeach()
            if(found STREQUAL "" OR found MATCHES "^\\.\\./")
                continue()
            endif()
            set(owner "${layer_of_${found}}")
            if(owner STREQUAL "")
                message(SEND_ERROR "${file} (${layer}) includes \"${named}\": ${found} is in no layer")
                math(EXPR faults "${faults} + 1")
            elseif(NOT owner IN_LIST TABRIX_LAYER_${layer}_SEES)
                message(SEND_ERROR "${file} (${layer}) includes \"${named}\": ${found} is of "
                                   "${owner}, which ${layer} does not see")
                math(EXPR faults "${faults} + 1")
            endif()
        endforeach()
    endforeach()
endforeach()

message(STATUS "${includes} quoted includes of ${files} files: ${faults} against the layers")
