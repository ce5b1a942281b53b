# The bus tests run a second program on the bus.
add_dependencies(platform_test buspeer)
