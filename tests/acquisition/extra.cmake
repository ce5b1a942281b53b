# The acquisition chain's libraries, one per sub-folder of src/acquisition.
foreach(lib quorvel_acquisition_protocol quorvel_acquisition_manager quorvel_acquisition_scheduler
            quorvel_acquisition_autoreader quorvel_acquisition_autoreader_gui)
  if(TARGET ${lib})
    target_link_libraries(${tname}_test PRIVATE ${lib})
  endif()
endforeach()
if(TARGET quorvel_pty)
  target_link_libraries(${tname}_test PRIVATE quorvel_pty)
endif()
# The client link tests install the stub program as the automatic reader.
add_dependencies(acquisition_test stubprogram)
# The window tests run the communication manager program; the watchdog tests use the bus peer as a reader.
if(TARGET quorvel_acquisition_manager_gui)
  target_link_libraries(${tname}_test PRIVATE quorvel_acquisition_manager_gui)
endif()
add_dependencies(acquisition_test Quorvel_MCS buspeer)
# The automatic reader's tests: device and modem peers on pty pairs, and the reader program itself.
foreach(peer lis200sim modemlis200 mmssim)
  if(TARGET ${peer})
    target_link_libraries(${tname}_test PRIVATE ${peer})
  endif()
endforeach()
if(TARGET Quorvel_RDA)
  add_dependencies(acquisition_test Quorvel_RDA)
  target_link_libraries(${tname}_test PRIVATE quorvel_reader)
endif()
# The scheduler's window, and the scheduler program where it must end.
if(TARGET quorvel_acquisition_scheduler_gui)
  target_link_libraries(${tname}_test PRIVATE quorvel_acquisition_scheduler_gui)
endif()
if(TARGET Quorvel_PLN)
  add_dependencies(acquisition_test Quorvel_PLN)
endif()
# The chain test runs every program of the chain together.
if(TARGET Quorvel_DTA)
  add_dependencies(acquisition_test Quorvel_DTA)
endif()
if(TARGET chain-demo)
  add_dependencies(acquisition_test chain-demo)
endif()
# The shipped installation's test runs the database setup, the manager and the scheduler.
if(TARGET Quorvel_UDB)
  add_dependencies(acquisition_test Quorvel_UDB)
endif()
# The chain tests run every program of the chain at once, the shipped installation's test the setup and two
# programs: one at a time, with time to spare.
set(exclusive_tests "Chain.*:*ChainStopSignals.*:ShippedInstallation.*")
set(exclusive_timeout 1500)
