# Test peers of the read-out tests: device simulators and pty pairs.
foreach(peer lis200sim lis100sim quorvel_pty)
  if(TARGET ${peer})
    target_link_libraries(${tname}_test PRIVATE ${peer})
  endif()
endforeach()
# The range test puts the stand-in archive-gap library into the job's program folder.
add_dependencies(${tname}_test atpstub)
