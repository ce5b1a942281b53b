# Test peers of the classic reader's tests: the device and modem simulators and the pty pairs.
foreach(peer lis200sim modemsim quorvel_pty)
  if(TARGET ${peer})
    target_link_libraries(${tname}_test PRIVATE ${peer})
  endif()
endforeach()
# The program test runs the classic reader itself.
if(TARGET Quorvel_RDS)
  add_dependencies(${tname}_test Quorvel_RDS)
endif()
