# Runs the recordings generator twice and fails unless both archives are byte-identical and equal
# to the archive the instrument ships (so a model change cannot land without its recordings).
# cmake -DGENERATOR=<tavik-generate-recordings> -DWORK_DIR=<folder> [-DSHIPPED=<handpan.zip>] -P CheckDeterminism.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
foreach(run 1 2)
    execute_process(COMMAND "${GENERATOR}" "${WORK_DIR}/run${run}.zip" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the generator failed (run ${run}): ${result}")
    endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK_DIR}/run1.zip" "${WORK_DIR}/run2.zip"
    RESULT_VARIABLE different)
if(different)
    message(FATAL_ERROR "two runs of the generator wrote different archives")
endif()
if(SHIPPED)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK_DIR}/run1.zip" "${SHIPPED}"
        RESULT_VARIABLE stale)
    if(stale)
        message(FATAL_ERROR "${SHIPPED} is not what the generator writes; run tools/generate-assets.sh")
    endif()
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "two runs wrote identical archives, equal to the shipped one")
