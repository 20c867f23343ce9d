# the row writers of answered and silent devices (core)
target_sources(dravon_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/row_writers.h
  ${CMAKE_CURRENT_LIST_DIR}/row_writers.cpp
)
