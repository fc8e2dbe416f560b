# The mailbox store's parsers: the mailbox reader (load, write, load again) and header
# scanning.
ravelin_add_fuzzer(mailbox_reader_fuzz SEEDS mailbox
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/mailbox_reader_fuzz.cpp)
ravelin_add_fuzzer(header_scan_fuzz SEEDS headers
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/header_scan_fuzz.cpp)
