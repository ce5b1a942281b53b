# The concurrency test runs the dbprobe tool beside the test process.
add_dependencies(common_test dbprobe)
# The connect and version-check tests copy the stub program into their program folders.
add_dependencies(common_test stubprogram)
# The archive-gap library test copies the stand-in libraries into its program folder.
add_dependencies(common_test atpstub atpstub_noexport)
# The title tests start every window program of the suite on an X server.
foreach(program Quorvel Quorvel_RDM Quorvel_RDS Quorvel_MCS Quorvel_PLN Quorvel_DTT Quorvel_DTA Quorvel_REP
                Quorvel_TPL Quorvel_TRF Quorvel_UDB Quorvel_PAR)
  if(TARGET ${program})
    add_dependencies(common_test ${program})
  endif()
endforeach()
# The window programs' stop-signal test starts each program four times, each start with minutes to spare.
set(slow_tests "*WindowProgramSignals.*")
set(slow_timeout 900)
