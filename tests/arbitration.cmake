# Mode reports, borrows and calls, session close and last screen, audio
# source, playback and phone commands.
foreach(t modes)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tst_${t}.cpp)
    carplay_test(tst_${t} SOURCES tst_${t}.cpp arb_fixture.h)
  endif()
endforeach()
