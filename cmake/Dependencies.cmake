# Third-party libraries, found once for the whole tree.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.1-c++)
find_library(TOLUA_LIBRARY NAMES libtolua++5.1.a tolua++5.1 REQUIRED)
find_program(TOLUA_PROGRAM tolua++5.1 REQUIRED)
add_library(tolua_runtime INTERFACE)
target_link_libraries(tolua_runtime INTERFACE ${TOLUA_LIBRARY} PkgConfig::LUA)

pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
# OpenAL Soft's ALSA output loads libasound; the platform sets that library's error handler.
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
# Screenshots are written through libjpeg-turbo's one-call encoder.
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
# The texture tools ship no pkg-config file.
find_library(NVTT_LIBRARY NAMES nvtt REQUIRED)
# The HLSL compile service: glslang (HLSL front end) to SPIR-V, SPIRV-Cross back to GLSL.
# glslang's package expects Threads to be found already; its SPIRV library pulls in SPIRV-Tools.
find_package(SPIRV-Tools-opt CONFIG QUIET)
find_package(glslang CONFIG REQUIRED)
find_package(spirv_cross_core CONFIG REQUIRED)
find_package(spirv_cross_glsl CONFIG REQUIRED)
