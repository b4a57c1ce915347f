# Mode reports, borrows and calls, session close and last screen, audio
# source, playback and phone commands.
foreach(t modes borrow source playback commands)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tst_${t}.cpp)
    carplay_test(tst_${t} SOURCES tst_${t}.cpp arb_fixture.h)
  endif()
endforeach()
# Runs carplay-sim, whose host starts the GPS feed client.
carplay_test(tst_session_close SOURCES tst_session_close.cpp arb_fixture.h FEED_PORT)
