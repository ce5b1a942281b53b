# The window tests copy the stub program into their program folders (it stands in for Quorvel_PAR and Quorvel_UDB).
add_dependencies(${tname}_test stubprogram)
# The stop-signal test runs the report program itself.
add_dependencies(${tname}_test Quorvel_REP)
