# The GL binding's back-end MekGLLin32 and the part generated from the
# Khronos registry by tools/gen_gl.py (the list of generated files comes with them).
include(${CMAKE_CURRENT_LIST_DIR}/generated/sources.cmake)
target_sources(mek_media PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MekGLLin32.cpp
  ${MEKGL_GENERATED_SOURCES}
)
# The thousands of one-line generated functions have no variables worth describing: line tables
# and function names are enough for a backtrace, at a third less compile time and debug size.
set_source_files_properties(${MEKGL_GENERATED_SOURCES} PROPERTIES COMPILE_OPTIONS "-g1;-O2;-fno-optimize-sibling-calls")

# Rewrites media/gl/generated/ from the installed registry: cmake --build <dir> --target gen_gl
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_custom_target(gen_gl
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_gl.py
            --out ${CMAKE_CURRENT_LIST_DIR}/generated
    COMMENT "Generating the GL binding from gl.xml"
    VERBATIM)
endif()
