# The settings-file engine: load, write back, load again. The engine's source is compiled into
# the target itself so that libFuzzer's coverage instrumentation reaches it (the core library
# is built without it); the linker then takes the engine from here, not from the library.
ravelin_add_fuzzer(ini_fuzz SEEDS settings SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/ini_fuzz.cpp ${CMAKE_SOURCE_DIR}/settings/ini_store.cpp)
