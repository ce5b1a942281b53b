# Test peers of the reader tests: the MMS device simulator and the pty pairs.
foreach(peer mmssim quorvel_pty)
  if(TARGET ${peer})
    target_link_libraries(${tname}_test PRIVATE ${peer})
  endif()
endforeach()
