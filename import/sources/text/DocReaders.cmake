# Readers of tables and documents: dBASE tables, HTML tables, XML data packets
# and XML documents. They need QtCore, iconv, libxml2 and gumbo only.
pkg_check_modules(DOC_LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(DOC_GUMBO REQUIRED IMPORTED_TARGET gumbo)

add_library(vaccora_dbf_reader STATIC DbfRead.cpp)
target_link_libraries(vaccora_dbf_reader PUBLIC vaccora_import_common)

add_library(vaccora_xmldoc_reader STATIC XmlDocFile.cpp)
target_link_libraries(vaccora_xmldoc_reader PUBLIC vaccora_import_common PkgConfig::DOC_LIBXML2)

add_library(vaccora_html_reader STATIC HtmlFile.cpp)
target_link_libraries(vaccora_html_reader PUBLIC vaccora_import_common PkgConfig::DOC_GUMBO)

add_library(vaccora_xmlpacket_reader STATIC XmlPacket.cpp)
target_link_libraries(vaccora_xmlpacket_reader PUBLIC vaccora_import_common)

# The import sources over these readers (engine adapters).
add_library(vaccora_src_doc STATIC ImportDBF.cpp ImportHTML.cpp ImportXML.cpp ImportXMLDoc.cpp DocSources.cpp)
target_link_libraries(vaccora_src_doc PUBLIC vaccora_src_text vaccora_dbf_reader vaccora_html_reader
  vaccora_xmlpacket_reader vaccora_xmldoc_reader vaccora_import_engine)
vaccora_import_family(vaccora_src_doc vaccoraRegisterDocSources)
