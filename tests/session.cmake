# Session core: registration, attach, known phones, identity, detach, watchdog.
carplay_test(tst_register SOURCES tst_register.cpp tst_session_fixture.h FEED_PORT)
carplay_test(tst_attach SOURCES tst_attach.cpp tst_session_fixture.h FEED_PORT)
carplay_test(tst_devices SOURCES tst_devices.cpp tst_session_fixture.h FEED_PORT)
carplay_test(tst_identity SOURCES tst_identity.cpp tst_session_fixture.h FEED_PORT)
carplay_test(tst_detach SOURCES tst_detach.cpp tst_session_fixture.h FEED_PORT)
carplay_test(tst_watchdog SOURCES tst_watchdog.cpp tst_session_fixture.h FEED_PORT)
