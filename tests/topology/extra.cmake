# The start test runs the configurator program itself.
add_dependencies(${tname}_test Quorvel_TPL stubprogram)
