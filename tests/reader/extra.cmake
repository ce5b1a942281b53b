# Test peers of the reader tests: the MMS device simulator.
foreach(peer mmssim)
  if(TARGET ${peer})
    target_link_libraries(${tname}_test PRIVATE ${peer})
  endif()
endforeach()
