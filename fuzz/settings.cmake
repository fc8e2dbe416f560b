# The settings-file engine: load, write back, load again.
ravelin_add_fuzzer(ini_fuzz SEEDS settings SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ini_fuzz.cpp)
