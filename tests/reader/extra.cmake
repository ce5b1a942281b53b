# Test peers of the reader tests: the MMS, LIS-200 and Modbus device simulators and the pty pairs.
foreach(peer mmssim lis200sim modbussim quorvel_pty)
  if(TARGET ${peer})
    target_link_libraries(${tname}_test PRIVATE ${peer})
  endif()
endforeach()
# Stand-ins of the programs the reader starts, the About library and the MMS simulator program.
add_dependencies(${tname}_test stubprogram Quorvel_ATP mmssim_app)
# The stop-signal test runs the reader program itself.
add_dependencies(${tname}_test Quorvel_RDM)
