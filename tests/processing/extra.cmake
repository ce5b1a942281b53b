# The RDT reader tests write their files with the read-out's RDT writer.
target_link_libraries(${tname}_test PRIVATE quorvel_readout)
# The command-line processing runs as a program of its own (fault drills with SIGKILL).
add_dependencies(${tname}_test processing_cli)
# The end-to-end test reads the LIS-200 simulator over a pty first.
foreach(peer lis200sim quorvel_pty)
  if(TARGET ${peer})
    target_link_libraries(${tname}_test PRIVATE ${peer})
  endif()
endforeach()
