# Copies the Firebird 3 root (links followed, without include/) and switches it to SuperClassic.
file(REMOVE_RECURSE "${DST}")
file(MAKE_DIRECTORY "${DST}")
file(GLOB entries RELATIVE "${SRC}" "${SRC}/*")
foreach(e ${entries})
  if(NOT e STREQUAL "include")
    execute_process(COMMAND cp -rL "${SRC}/${e}" "${DST}/" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
if(EXISTS "/var/lib/firebird/3.0/system/security3.fdb")
  file(COPY_FILE "/var/lib/firebird/3.0/system/security3.fdb" "${DST}/security3.fdb")
endif()
file(READ "${DST}/firebird.conf" conf)
file(WRITE "${DST}/firebird.conf" "${conf}
# Several programs of the suite share one local database file.
ServerMode = SuperClassic
SecurityDatabase = $(root)/security3.fdb
")
