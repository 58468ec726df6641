# Draws the schedule anew and compares it with the committed picture, byte for byte.
execute_process(COMMAND "${TOOL}" "${OUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ambrix_schedule failed (${status})")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT}" "${COMMITTED}"
                RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "${COMMITTED} is not what the program does now (drawn anew in ${OUT}); "
                      "redraw it with `cmake --build <dir> --target schedule_svg`")
endif()
message(STATUS "doc/schedule.svg matches the program's schedule")
