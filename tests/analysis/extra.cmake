add_dependencies(${tname}_test Quorvel stubprogram buspeer)
# The workbook export is read back with the reports tests' reader.
target_sources(${tname}_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/reports/ReportTestSupport.cpp)
target_include_directories(${tname}_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/reports)
target_link_libraries(${tname}_test PRIVATE PkgConfig::LIBZIP)
# The row comparison reads a year of rows twice, once row by row: a time limit of its own.
set(exclusive_tests "ReportRowsPeriod.*")
