#include "import/sources/text/DocSources.h"

#include "import/engine/SourceRegistry.h"
#include "import/sources/text/ImportDBF.h"
#include "import/sources/text/ImportHTML.h"
#include "import/sources/text/ImportXML.h"
#include "import/sources/text/ImportXMLDoc.h"

namespace {

QString docLocaleText(int id) { return TImportLocale::Text(id); }

}  // namespace

void vaccoraRegisterDocSources()
{
    for (int id = SdocFileNameNotDefined; id < SdocLastMessage; ++id)
        TImportLocale::Register(id, docDefaultText(id));
    docSetTextSource(docLocaleText);
    vaccoraRegisterImportSource(aiDBF, [] { return std::unique_ptr<TImportEngine>(std::make_unique<TImportDBF>()); });
    vaccoraRegisterImportSource(aiHTML, [] { return std::unique_ptr<TImportEngine>(std::make_unique<TImportHTML>()); });
    vaccoraRegisterImportSource(aiXML, [] { return std::unique_ptr<TImportEngine>(std::make_unique<TImportXML>()); });
    vaccoraRegisterImportSource(aiXMLDoc, [] { return std::unique_ptr<TImportEngine>(std::make_unique<TImportXMLDoc>()); });
}
