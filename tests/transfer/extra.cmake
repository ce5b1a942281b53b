# The tests write Access files of the older layouts with jetwriter, beside the test program.
add_dependencies(${tname}_test jetwriter)
# The window tests run the real database upgrade program on transport databases.
add_dependencies(${tname}_test Quorvel_UDB)
# The stop-signal tests run the transfer program itself.
add_dependencies(${tname}_test Quorvel_TRF)
