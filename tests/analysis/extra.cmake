add_dependencies(${tname}_test Quorvel stubprogram)
# The workbook export is read back with the reports tests' reader.
target_sources(${tname}_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/reports/ReportTestSupport.cpp)
target_include_directories(${tname}_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/reports)
target_link_libraries(${tname}_test PRIVATE PkgConfig::LIBZIP)
