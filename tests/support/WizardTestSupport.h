// What the wizard's test programs share: counting KU rows and a hand on the
// progress window that clicks OK once the run has ended, noting what it showed.
#pragma once

#include "data/DataStore.h"
#include "import/common/ImportMessages.h"
#include "import/wizard/ImportProgress.h"
#include "import/wizard/ImportWizard.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

inline int countRows(TDataStore& s, const QString& where = QString())
{
    TIBStatement st(s.IBTransaction1, QStringLiteral("select count(*) from KU ") + where);
    st.OpenCursor();
    st.Fetch();
    return st.Column(0).toInt();
}

// Clicks OK on the progress window once the final state is shown.
struct ProgressConfirmer {
    QTimer timer;
    QString status, percent, remaining;
    int bar = -1, barMax = -1;
    explicit ProgressConfirmer(TImportWizardF& w)
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this, &w] {
            TImportProgressF* p = w.Progress();
            if (p && p->Button->text() == QLatin1String("OK") &&
                p->StatusLabel->text() != TImportLocale::Text(SStateImporting)) {
                status = p->StatusLabel->text();
                percent = p->PercentLabel->text();
                remaining = p->RemainingLabel->text();
                bar = p->Bar->value();
                barMax = p->Bar->maximum();
                p->Button->click();
            }
        });
        timer.start();
    }
};
