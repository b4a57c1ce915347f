carplay_test(tst_plugin SOURCES tst_plugin.cpp PLUGIN_ONLY FEED_PORT)
carplay_test(tst_control SOURCES tst_control.cpp FEED_PORT)
carplay_test(tst_core SOURCES tst_core.cpp FEED_PORT)
