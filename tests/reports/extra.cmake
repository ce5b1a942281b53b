# The workbook checks read the xlsx container back.
target_link_libraries(reports_test PRIVATE PkgConfig::LIBZIP)
