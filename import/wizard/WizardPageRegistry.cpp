// The pages of the kinds: custom pages by registration, the built-in ones
// registered here.
#include "import/wizard/DocPages.h"
#include "import/wizard/ImportWizard.h"
#include "import/wizard/TextPages.h"
#include "import/wizard/WizardPages.h"
#include "import/wizard/XlsPage.h"

#include <array>

namespace {

std::array<TWizardPageFactory, kAllowedImportCount>& pageFactories()
{
    static std::array<TWizardPageFactory, kAllowedImportCount> f;
    return f;
}

}  // namespace

void vaccoraRegisterBuiltinWizardPages()
{
    static bool done = false;
    if (done) return;
    done = true;
    vaccoraRegisterWizardPage(aiXLS, [](TImportWizardF& w, TAllowedImport) { return new TXLSPage(w); });
    vaccoraRegisterWizardPage(aiCSV, [](TImportWizardF& w, TAllowedImport) { return new TCSVPage(w); });
    vaccoraRegisterWizardPage(aiTXT, [](TImportWizardF& w, TAllowedImport) { return new TTXTPage(w); });
    vaccoraRegisterDocWizardPages();
}

void vaccoraRegisterWizardPage(TAllowedImport kind, TWizardPageFactory factory)
{
    if (kind >= 0 && kind < kAllowedImportCount) pageFactories()[kind] = std::move(factory);
}

bool vaccoraWizardPageRegistered(TAllowedImport kind)
{
    vaccoraRegisterBuiltinWizardPages();
    return kind >= 0 && kind < kAllowedImportCount && bool(pageFactories()[kind]);
}

TWizardKindPage* vaccoraCreateWizardPage(TImportWizardF& wizard, TAllowedImport kind)
{
    if (!vaccoraWizardPageRegistered(kind)) return nullptr;
    return pageFactories()[kind](wizard, kind);
}
