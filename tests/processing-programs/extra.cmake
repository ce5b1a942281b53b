# The journal tests write into a real on-screen log; the automatic processing reads files that the read-out
# wrote from the LIS-200 simulator, and one test runs the real program.
target_link_libraries(${tname}_test PRIVATE quorvel_processing_programs_gui quorvel_readout)
foreach(peer lis200sim quorvel_pty)
  if(TARGET ${peer})
    target_link_libraries(${tname}_test PRIVATE ${peer})
  endif()
endforeach()
add_dependencies(${tname}_test Quorvel_DTA)
# The window tests copy the stub program into their program folders (it stands in for Quorvel_PAR and Quorvel_UDB).
add_dependencies(${tname}_test stubprogram)
