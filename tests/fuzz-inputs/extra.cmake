# The kept inputs run through the fuzz targets' entries in fuzz_replay (tests/fuzz).
add_dependencies(${tname}_test fuzz_replay)
