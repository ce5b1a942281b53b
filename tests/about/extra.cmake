# The tests load the real Quorvel_ATP.so (and a library without its exports) from their program folders, and
# call it from a process without a GUI application through atpcall.
add_dependencies(${tname}_test Quorvel_ATP atpstub_noexport atpcall)
