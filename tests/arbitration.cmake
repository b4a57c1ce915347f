# Mode reports, borrows and calls, session close and last screen, audio
# source, playback and phone commands. The simulated platform listens on the
# fixed feed port, and the session-close test also runs carplay-sim.
foreach(t modes borrow session_close source playback commands)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tst_${t}.cpp)
    carplay_test(tst_${t} SOURCES tst_${t}.cpp arb_fixture.h FEED_PORT)
  endif()
endforeach()
