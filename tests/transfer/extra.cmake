# The tests write Access files of the older layouts with jetwriter, beside the test program.
add_dependencies(${tname}_test jetwriter)
