# The reference HMI screen of carplay-sim (--hmi): Qt Quick, with its QML
# in a resource. Only carplay-sim and its tests link it.
set_target_properties(carplay_sim_host PROPERTIES AUTORCC ON)
target_sources(carplay_sim_host PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/hmi_bridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hmi_bridge.h
  ${CMAKE_CURRENT_LIST_DIR}/hmi_screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hmi_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/hmi.qrc)
target_link_libraries(carplay_sim_host PUBLIC Qt5::Gui Qt5::Quick)
