# The concurrency test runs the dbprobe tool beside the test process.
add_dependencies(common_test dbprobe)
