# The import folder's parsers under libFuzzer: JIS conversion, MIME decoding, dates.
ravelin_add_fuzzer(jis_fuzz SEEDS decoding/jis SOURCES jis_fuzz.cpp)
ravelin_add_fuzzer(mime_fuzz SEEDS decoding/mime SOURCES mime_fuzz.cpp)
ravelin_add_fuzzer(date_fuzz SEEDS decoding/date SOURCES date_fuzz.cpp)
ravelin_add_fuzzer(message_import_fuzz SEEDS import SOURCES message_import_fuzz.cpp)
