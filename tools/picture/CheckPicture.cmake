# Runs the picture generator twice and fails unless both pictures are byte-identical and equal to
# the picture the instrument ships (so a drawing change cannot land without its picture).
# cmake -DGENERATOR=<tavik-generate-picture> -DWORK_DIR=<folder> -DSHIPPED=<handpan_bronze.png> -P CheckPicture.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
foreach(run 1 2)
    execute_process(COMMAND "${GENERATOR}" "${WORK_DIR}/run${run}.png" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the picture generator failed (run ${run}): ${result}")
    endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK_DIR}/run1.png" "${WORK_DIR}/run2.png"
    RESULT_VARIABLE different)
if(different)
    message(FATAL_ERROR "two runs of the picture generator wrote different pictures")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK_DIR}/run1.png" "${SHIPPED}"
    RESULT_VARIABLE stale)
if(stale)
    message(FATAL_ERROR "${SHIPPED} is not what the generator draws; run tools/generate-assets.sh")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "two runs drew identical pictures, equal to the shipped one")
