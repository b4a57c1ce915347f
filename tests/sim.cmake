# The simulated head unit on its own, and carplay-sim over the scenario files.
carplay_test(tst_sim SOURCES tst_sim.cpp PLUGIN_ONLY FEED_PORT)
add_dependencies(tst_sim carplay-sim)
carplay_test(tst_scenarios SOURCES tst_scenarios.cpp PLUGIN_ONLY FEED_PORT)
add_dependencies(tst_scenarios carplay-sim)
