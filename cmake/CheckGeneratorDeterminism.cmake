# Runs an asset generator twice and fails unless both outputs are byte-identical and, when
# SHIPPED is given, equal to the asset the instrument ships (so a change to what the generator
# makes cannot land without its asset). Serves the recordings' archive and the picture alike.
# cmake -DGENERATOR=<generator> -DWORK_DIR=<folder> -DEXTENSION=<zip|png> -DWHAT=<"archive"|"picture">
#       [-DSHIPPED=<asset>] -P CheckGeneratorDeterminism.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
foreach(run 1 2)
    execute_process(COMMAND "${GENERATOR}" "${WORK_DIR}/run${run}.${EXTENSION}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the ${WHAT} generator failed (run ${run}): ${result}")
    endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK_DIR}/run1.${EXTENSION}" "${WORK_DIR}/run2.${EXTENSION}"
    RESULT_VARIABLE different)
if(different)
    message(FATAL_ERROR "two runs of the ${WHAT} generator gave different outputs")
endif()
if(SHIPPED)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK_DIR}/run1.${EXTENSION}" "${SHIPPED}"
        RESULT_VARIABLE stale)
    if(stale)
        message(FATAL_ERROR "${SHIPPED} is not what the generator makes; run tools/generate-assets.sh")
    endif()
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "two runs gave identical ${WHAT}s, equal to the shipped one")
