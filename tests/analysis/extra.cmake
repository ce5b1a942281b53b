add_dependencies(${tname}_test Quorvel stubprogram buspeer)
