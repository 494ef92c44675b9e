# Runs lupdate over today's sources into a copy of the committed translation: the copy must come
# out unchanged. A text added or changed in the sources without its English, or one the sources
# no longer have, makes it differ. Run by ctest with PROJECT_CMAKE (the lupdate project of the
# build), GENERATOR (Qt's project writer), LUPDATE, OPTIONS, TS_FILE and WORK set.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(copy "${WORK}/tabrix_en.ts")
configure_file("${TS_FILE}" "${copy}" COPYONLY)
file(WRITE "${WORK}/project.cmake"
     "include(\"${PROJECT_CMAKE}\")\nset(lupdate_translations \"${copy}\")\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -DIN_FILE=${WORK}/project.cmake
                        -DOUT_FILE=${WORK}/project.json -P "${GENERATOR}"
                COMMAND_ERROR_IS_FATAL ANY)
set(options ${OPTIONS}) # a CMake list
execute_process(COMMAND "${LUPDATE}" -project "${WORK}/project.json" ${options}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "lupdate failed:\n${output}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${TS_FILE}" "${copy}"
                RESULT_VARIABLE differs)
if(differs)
    execute_process(COMMAND diff -u "${TS_FILE}" "${copy}" OUTPUT_VARIABLE changes)
    message(FATAL_ERROR "translations/tabrix_en.ts is behind the sources; run "
                        "`cmake --build build --target update_translations` and translate:\n"
                        "${changes}")
endif()
