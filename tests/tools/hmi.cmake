# The reference HMI screen of carplay-sim in a real Qt Quick scene. Qt Quick
# renders frames only on a real platform: the test runs under a virtual X
# server with the software renderer (OpenGL under Xvfb can hang).
find_program(XVFB_RUN xvfb-run REQUIRED)
add_executable(tst_hmi ${CMAKE_CURRENT_LIST_DIR}/tst_hmi.cpp)
target_link_libraries(tst_hmi PRIVATE carplay_sim_host Qt5::Test Qt5::Quick)
carplay_strict(tst_hmi)
set(CARPLAY_HMI_TEST_ENV ${CARPLAY_TEST_ENV})
list(FILTER CARPLAY_HMI_TEST_ENV EXCLUDE REGEX "^QT_QPA_PLATFORM=")
list(APPEND CARPLAY_HMI_TEST_ENV "QT_QPA_PLATFORM=xcb" "QT_QUICK_BACKEND=software")
add_test(NAME tst_hmi COMMAND ${XVFB_RUN} -a $<TARGET_FILE:tst_hmi>)
set_tests_properties(tst_hmi PROPERTIES ENVIRONMENT "${CARPLAY_HMI_TEST_ENV}" TIMEOUT 300
  RESOURCE_LOCK feed_port_21002)
