# The start tests run the programs themselves.
add_dependencies(${tname}_test Quorvel_PAR Quorvel_DTT stubprogram)
