# The journal tests write into a real on-screen log.
target_link_libraries(${tname}_test PRIVATE quorvel_dbupgrade_gui)
# The window tests copy the stub program into their program folders (it stands in for Quorvel_PAR and Quorvel_UDB).
add_dependencies(${tname}_test stubprogram)
