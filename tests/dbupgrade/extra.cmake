# The program tests run the real upgrade program.
add_dependencies(dbupgrade_test Quorvel_UDB)
