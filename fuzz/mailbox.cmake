# The mailbox store's parser: the mailbox reader (load, write, load again).
ravelin_add_fuzzer(mailbox_reader_fuzz SEEDS mailbox
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/mailbox_reader_fuzz.cpp)
