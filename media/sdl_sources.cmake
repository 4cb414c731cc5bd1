# The window, event and image services: the fronts and their SDL2 back-ends.
target_sources(mek_media PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MekSDL.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MekSDLImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl2/MekSDLLin32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl2/MekSDLImageLin32.cpp
)
