# 64-bit Windows: the twins of the deliverables, which the tests run under Wine.
set(OSTREL_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
