# Session core: registration, attach, known phones, identity, detach, watchdog.
carplay_test(tst_register SOURCES tst_register.cpp tst_session_fixture.h)
