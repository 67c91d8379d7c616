// What the benches share: the folder of the databases kept between runs and
// the making of a database, new for a run or made once and kept.
#pragma once

#include "data/Database.h"
#include "data/Schema.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <functional>

// The folder of the kept databases: VACCORA_BENCH_DIR, by default
// /tmp/vaccora-bench; open to everyone, so that a server may write there too.
inline QString benchDir()
{
    const QString d = qEnvironmentVariable("VACCORA_BENCH_DIR", QStringLiteral("/tmp/vaccora-bench"));
    QDir().mkpath(d);
    QFile::setPermissions(d, QFileDevice::Permissions(0x7777));
    return d;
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
