# The store alone: no plug-in, no simulation.
add_executable(tst_store tst_store.cpp)
target_link_libraries(tst_store PRIVATE carplay_store Qt5::Test)
target_include_directories(tst_store PRIVATE ${PROJECT_SOURCE_DIR}/platform/store)
carplay_strict(tst_store)
add_test(NAME tst_store COMMAND tst_store)
set_tests_properties(tst_store PROPERTIES ENVIRONMENT "${CARPLAY_TEST_ENV}" TIMEOUT 300)
