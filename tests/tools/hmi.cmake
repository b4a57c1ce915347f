# The reference HMI screen of carplay-sim in a real Qt Quick scene. Qt Quick
# renders frames only on a real platform: the test runs under a virtual X
# server with the software renderer (OpenGL under Xvfb can hang).
find_program(XVFB_RUN xvfb-run REQUIRED)
add_executable(tst_hmi ${CMAKE_CURRENT_LIST_DIR}/tst_hmi.cpp)
target_link_libraries(tst_hmi PRIVATE carplay_sim_hmi Qt5::Test)
carplay_strict(tst_hmi)
set(CARPLAY_HMI_TEST_ENV ${CARPLAY_TEST_ENV})
list(FILTER CARPLAY_HMI_TEST_ENV EXCLUDE REGEX "^QT_QPA_PLATFORM=")
list(APPEND CARPLAY_HMI_TEST_ENV "QT_QPA_PLATFORM=xcb" "QT_QUICK_BACKEND=software"
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp:print_suppressions=0")
add_test(NAME tst_hmi COMMAND ${XVFB_RUN} -a $<TARGET_FILE:tst_hmi>)
set_tests_properties(tst_hmi PROPERTIES ENVIRONMENT "${CARPLAY_HMI_TEST_ENV}" TIMEOUT 300)

# Its command line, and a screenshot rendered by carplay-sim itself.
add_executable(tst_hmi_command ${CMAKE_CURRENT_LIST_DIR}/tst_hmi_command.cpp)
target_link_libraries(tst_hmi_command PRIVATE Qt5::Test Qt5::Gui)
carplay_strict(tst_hmi_command)
add_dependencies(tst_hmi_command carplay-sim)
# The recorded session's row needs the recorder; under the sanitizers'
# slowdown the demo's location stream and the navigation timers do not
# replay to the millisecond (as tst_roundtrip's demo row under tsan).
if(CARPLAY_RECORDER AND NOT CARPLAY_TSAN AND NOT CARPLAY_SANITIZE AND NOT CMAKE_CROSSCOMPILING)
  target_compile_definitions(tst_hmi_command PRIVATE HMI_RECORDING=1)
endif()
add_test(NAME tst_hmi_command COMMAND ${XVFB_RUN} -a $<TARGET_FILE:tst_hmi_command> refused screenshot)
set_tests_properties(tst_hmi_command PROPERTIES ENVIRONMENT "${CARPLAY_HMI_TEST_ENV}" TIMEOUT 300)
# The demo recorded under the screen, then checked: once the screen opens
# navigation the plug-in's 50 ms navigation timers emit between the replayed
# events, and a busy machine's few ms of lateness can put a tick on the
# other side of an event (seen with a sanitizer build at -j8 beside). It
# runs alone.
add_test(NAME tst_hmi_command:recorded COMMAND ${XVFB_RUN} -a $<TARGET_FILE:tst_hmi_command> recordedSessionChecksSame)
set_tests_properties(tst_hmi_command:recorded PROPERTIES ENVIRONMENT "${CARPLAY_HMI_TEST_ENV}" TIMEOUT 300
  RUN_SERIAL TRUE)
