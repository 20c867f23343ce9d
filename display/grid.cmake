target_sources(dravon_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cell_painter.h ${CMAKE_CURRENT_LIST_DIR}/cell_painter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/string_grid.h ${CMAKE_CURRENT_LIST_DIR}/string_grid.cpp
)
