# Tests of the table and document readers (DBF, HTML, XML data packet, XML document).
set(VACCORA_DOC_FIXTURES ${CMAKE_SOURCE_DIR}/tests/fixtures)
foreach(pair "test_dbf_read:vaccora_dbf_reader" "test_xmldoc_file:vaccora_xmldoc_reader"
             "test_xml_packet:vaccora_xmlpacket_reader" "test_html_file:vaccora_html_reader")
  string(REPLACE ":" ";" parts ${pair})
  list(GET parts 0 t)
  list(GET parts 1 lib)
  add_executable(${t} ${t}.cpp)
  target_link_libraries(${t} PRIVATE ${lib} GTest::gtest_main)
  target_compile_definitions(${t} PRIVATE
    VACCORA_DBF_FIXTURES="${VACCORA_DOC_FIXTURES}/dbf"
    VACCORA_HTML_FIXTURES="${VACCORA_DOC_FIXTURES}/html"
    VACCORA_XML_FIXTURES="${VACCORA_DOC_FIXTURES}/xml")
  gtest_discover_tests(${t} PROPERTIES ENVIRONMENT "${VACCORA_TEST_ENV}" DISCOVERY_TIMEOUT 60)
endforeach()

add_executable(test_import_doc test_import_doc.cpp)
target_link_libraries(test_import_doc PRIVATE vaccora_src_doc GTest::gtest_main)
target_compile_definitions(test_import_doc PRIVATE VACCORA_DOC_FIXTURES="${VACCORA_DOC_FIXTURES}")
gtest_discover_tests(test_import_doc PROPERTIES ENVIRONMENT "${VACCORA_TEST_ENV}" DISCOVERY_TIMEOUT 60)

# The pages of these kinds in the wizard, and `vaccora import` of each kind.
if(TARGET vaccora_import_wizard)
  add_executable(test_doc_wizard test_doc_wizard.cpp)
  target_link_libraries(test_doc_wizard PRIVATE vaccora_import_wizard vaccora_src_doc Qt6::Test)
  target_compile_definitions(test_doc_wizard PRIVATE VACCORA_DOC_FIXTURES="${VACCORA_DOC_FIXTURES}")
  add_test(NAME import.doc_wizard COMMAND test_doc_wizard)
  set_tests_properties(import.doc_wizard PROPERTIES ENVIRONMENT
    "${VACCORA_TEST_ENV};XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/config")
endif()
if(TARGET vaccora)
  add_executable(test_doc_cli test_doc_cli.cpp)
  target_link_libraries(test_doc_cli PRIVATE vaccora_import_sources vaccora_import_engine vaccora_data GTest::gtest_main)
  target_compile_definitions(test_doc_cli PRIVATE VACCORA_BINARY="$<TARGET_FILE:vaccora>"
    VACCORA_DOC_FIXTURES="${VACCORA_DOC_FIXTURES}")
  add_dependencies(test_doc_cli vaccora)
  gtest_discover_tests(test_doc_cli PROPERTIES ENVIRONMENT "${VACCORA_TEST_ENV}" DISCOVERY_TIMEOUT 60)
endif()
