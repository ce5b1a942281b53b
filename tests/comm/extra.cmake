# Test peers of the communication tests: device simulators and pty pairs.
foreach(peer lis200sim lis100sim quorvel_pty)
  if(TARGET ${peer})
    target_link_libraries(${tname}_test PRIVATE ${peer})
  endif()
endforeach()
