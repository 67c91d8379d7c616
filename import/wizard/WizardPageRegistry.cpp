// The pages of the kinds: custom pages by registration (the built-in ones
// registered here), the reusable ones by the kind's page style.
#include "import/wizard/AccessPage.h"
#include "import/wizard/DocPages.h"
#include "import/wizard/ImportWizard.h"
#include "import/wizard/ReusablePages.h"
#include "import/wizard/TextPages.h"
#include "import/wizard/WizardPages.h"
#include "import/wizard/XlsPage.h"
#include "import/wizard/ZipDocPages.h"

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
    for (TAllowedImport kind : {aiXLS, aiXlsx})
        vaccoraRegisterWizardPage(kind, [](TImportWizardF& w, TAllowedImport k) { return new TXLSPage(w, k); });
    vaccoraRegisterWizardPage(aiTXT, [](TImportWizardF& w, TAllowedImport) { return new TTXTPage(w); });
    vaccoraRegisterDocWizardPages();
    for (TAllowedImport kind : {aiODS, aiDocx, aiODT})
        vaccoraRegisterWizardPage(kind, [](TImportWizardF& w, TAllowedImport k) { return new TZipDocPage(w, k); });
    vaccoraRegisterWizardPage(aiAccess, [](TImportWizardF& w, TAllowedImport) { return new TAccessPage(w); });
}

void vaccoraRegisterWizardPage(TAllowedImport kind, TWizardPageFactory factory)
{
    if (kind >= 0 && kind < kAllowedImportCount) pageFactories()[kind] = std::move(factory);
}

namespace {

TImportPageStyle reusableStyle(TAllowedImport kind)
{
    const TImportKind* k = vaccoraImportKind(kind);
    if (!k) return TImportPageStyle::Custom;
    if (k->PageStyle == TImportPageStyle::PreviewGrid && k->PreviewRows) return TImportPageStyle::PreviewGrid;
    if (k->PageStyle == TImportPageStyle::PairLists && k->SourceFields) return TImportPageStyle::PairLists;
    return TImportPageStyle::Custom;
}

}  // namespace

bool vaccoraWizardPageRegistered(TAllowedImport kind)
{
    vaccoraRegisterBuiltinWizardPages();
    if (kind < 0 || kind >= kAllowedImportCount) return false;
    return bool(pageFactories()[kind]) || reusableStyle(kind) != TImportPageStyle::Custom;
}

TWizardKindPage* vaccoraCreateWizardPage(TImportWizardF& wizard, TAllowedImport kind)
{
    if (!vaccoraWizardPageRegistered(kind)) return nullptr;
    if (pageFactories()[kind]) return pageFactories()[kind](wizard, kind);
    if (reusableStyle(kind) == TImportPageStyle::PreviewGrid) return new TPreviewGridPage(wizard, kind);
    return new TPairListsPage(wizard, kind);
}
