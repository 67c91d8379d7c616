// What the benches share: the folder of the databases kept between runs and
// the making of a database, new for a run or made once and kept.
#pragma once

#include "data/Database.h"
#include "data/Schema.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <functional>
#include <vector>

// The folder of the kept databases: VACCORA_BENCH_DIR, by default
// /tmp/vaccora-bench; open to everyone, so that a server may write there too.
inline QString benchDir()
{
    const QString d = qEnvironmentVariable("VACCORA_BENCH_DIR", QStringLiteral("/tmp/vaccora-bench"));
    QDir().mkpath(d);
    QFile::setPermissions(d, QFileDevice::Permissions(0x7777));
    return d;
}

// A test-day record of the import benches.
struct TBenchRecord {
    int farm, lact, lactDay, sb;
    int y, m, d;
    double milk, fat, protein, urea, lactose;
    char cow[16];
};

// `count` records, the same in every bench and run: 9 farms, test days of
// 2010-2014, plausible values.
inline std::vector<TBenchRecord> benchRecords(int count)
{
    unsigned state = 20131;
    auto rnd = [&](unsigned n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    std::vector<TBenchRecord> records(static_cast<size_t>(count));
    for (TBenchRecord& r : records) {
        r.farm = 1 + int(rnd(9));
        r.y = 2010 + int(rnd(5));
        r.m = 1 + int(rnd(12));
        r.d = 1 + int(rnd(28));
        r.lact = 1 + int(rnd(8));
        r.lactDay = 5 + int(rnd(400));
        r.milk = int(rnd(4500)) / 100.0 + 5;
        r.fat = int(rnd(300)) / 100.0 + 2.5;
        r.protein = int(rnd(200)) / 100.0 + 2.6;
        r.sb = 10 + int(rnd(3000));
        r.urea = int(rnd(400)) / 10.0 + 10;
        r.lactose = int(rnd(150)) / 100.0 + 4;
        std::snprintf(r.cow, sizeof r.cow, "CZ%09d", 100000 + int(rnd(900000)));
    }
    return records;
}

// A new empty database `name` (a file, or host/port:file through a server)
// in place of one there. Returns the name.
inline QString benchNewDatabase(const QString& name)
{
    QFile::remove(name.section(QLatin1Char(':'), -1));
    vaccoraCreateDatabase(name, false);
    return name;
}

// A new database `fileName` through the server (VACCORA_SERVER_PORT) in its
// data folder (VACCORA_SERVER_DATA); empty when no server is given.
inline QString benchNewServerDatabase(const QString& fileName)
{
    const QString port = qEnvironmentVariable("VACCORA_SERVER_PORT"),
                  data = qEnvironmentVariable("VACCORA_SERVER_DATA");
    if (port.isEmpty() || data.isEmpty()) return QString();
    return benchNewDatabase(QStringLiteral("127.0.0.1/%1:%2/%3").arg(port, data, fileName));
}

// The database `name` of the bench folder. The first run makes it: `fill`
// writes the rows in a transaction (committing retaining as it likes), and
// only a database filled to the end takes the name.
inline QString benchKeptDatabase(const QString& name, const std::function<void(TIBTransaction&)>& fill)
{
    const QString path = benchDir() + QLatin1Char('/') + name;
    if (QFile::exists(path)) return path;
    const QString part = benchNewDatabase(path + QStringLiteral(".part"));
    {
        TIBDatabase db;
        db.DatabaseName = part;
        db.Open();
        TIBTransaction tr(db);
        tr.StartTransaction();
        fill(tr);
        tr.Commit();
        db.Close();
    }
    QFile::rename(part, path);
    return path;
}
