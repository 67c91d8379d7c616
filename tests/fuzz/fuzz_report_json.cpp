// Fuzz entry of a saved report as the preview opens it: the JSON is parsed,
// turned into a prepared report and every page is painted (texts, pictures,
// cross-tables, charts) onto a small image.
#include "report/PreparedReport.h"
#include "report/ReportRender.h"

#include <QApplication>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "fuzz_report_json";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!doc.isObject()) return 0;
    // a file the loader refuses is an answer, not a fault: the preview shows the message
    TPreparedReport report;
    try {
        report = TPreparedReport::fromJson(doc.object());
    } catch (const EReportError&) {
        return 0;
    }
    QImage image(120, 170, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < report.Pages.size() && i < 8; ++i) {
        image.fill(Qt::white);
        QPainter painter(&image);
        vaccoraRenderPage(painter, report, i, 0.5);
    }
    (void)report.toJson();
    return 0;
}
