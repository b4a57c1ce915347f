# Location and vehicle data. Every test resets the simulation, whose
# positioning service listens on the feed port.
carplay_test(tst_nmea SOURCES tst_nmea.cpp loc_support.h FEED_PORT)
carplay_test(tst_fields SOURCES tst_fields.cpp loc_support.h FEED_PORT)
carplay_test(tst_feed SOURCES tst_feed.cpp loc_support.h FEED_PORT)
carplay_test(tst_location SOURCES tst_location.cpp loc_support.h FEED_PORT)
carplay_test(tst_lastfix SOURCES tst_lastfix.cpp loc_support.h FEED_PORT)
carplay_test(tst_navi SOURCES tst_navi.cpp loc_support.h FEED_PORT)
# carplay-sim replay against recorded output (CARPLAY_REGEN=1 rewrites it).
carplay_test(tst_replay SOURCES tst_replay.cpp loc_support.h FEED_PORT)
add_dependencies(tst_replay carplay-sim)
target_compile_definitions(tst_replay PRIVATE CARPLAY_REPLAY_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data/replay")
