// What the wizard's QTest programs share: the wizard set up as the program
// sets it up, files and screenshots written, counting KU rows and a hand on
// the progress window that clicks OK once the run has ended, noting what it
// showed.
#pragma once

#include "data/DataStore.h"
#include "import/common/ImportMessages.h"
#include "import/wizard/ImportProgress.h"
#include "import/wizard/ImportWizard.h"
#include "tests/support/TempDatabase.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

// As the program does: into KU of the test's database, committing when done,
// with the program's formats; the test's folder stands for the program's.
inline void program(TImportWizard& w, TTempDatabase& db)
{
    w.DataSet = &db.Store().IBTable1;
    w.CommitAfterDone = true;
    w.Formats = TImportFormats::ProgramDefaults();
    w.ProgramDirectory = db.Folder();
}

// Writes `bytes` to the file `path` (a failure fails the test).
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Saves a picture of the window as NAME.png in VACCORA_SCREENSHOTS, when set.
inline void shot(QWidget* w, const QString& name)
{
    const QString d = qEnvironmentVariable("VACCORA_SCREENSHOTS");
    if (d.isEmpty()) return;
    QDir().mkpath(d);
    w->grab().save(QDir(d).filePath(name + QStringLiteral(".png")));
}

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
