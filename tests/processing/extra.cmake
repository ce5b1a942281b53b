# The RDT reader tests write their files with the read-out's RDT writer.
target_link_libraries(${tname}_test PRIVATE quorvel_readout)
