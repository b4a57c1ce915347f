# The reference HMI screen of carplay-sim (--hmi): Qt Quick, with its QML
# in a resource. Only carplay-sim and its tests link it.
add_library(carplay_sim_hmi STATIC
  ${CMAKE_CURRENT_LIST_DIR}/hmi_bridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hmi_bridge.h
  ${CMAKE_CURRENT_LIST_DIR}/hmi_screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hmi_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/hmi.qrc)
set_target_properties(carplay_sim_hmi PROPERTIES AUTORCC ON)
target_link_libraries(carplay_sim_hmi PUBLIC carplay_sim_host Qt5::Gui Qt5::Quick)
carplay_strict(carplay_sim_hmi)
