# The concurrency test runs the dbprobe tool beside the test process.
add_dependencies(common_test dbprobe)
# The connect and version-check tests copy the stub program into their program folders.
add_dependencies(common_test stubprogram)
# The archive-gap library test copies the stand-in libraries into its program folder.
add_dependencies(common_test atpstub atpstub_noexport)
