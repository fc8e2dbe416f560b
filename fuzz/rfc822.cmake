# Header scanning over message and mailbox text.
ravelin_add_fuzzer(header_scan_fuzz SEEDS headers
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/header_scan_fuzz.cpp)
