# The journal tests write into a real on-screen log.
target_link_libraries(${tname}_test PRIVATE quorvel_dbupgrade_gui)
