// A fresh database in a temporary folder, for every kind of test program
// (QTest objects, parameterised cases, tests with several files, benches);
// TempDatabaseTest.h makes it a gtest fixture.
#pragma once

#include "data/DataStore.h"
#include "data/Schema.h"

#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

// A new folder of its own with a new database (table KU and the rest of the
// schema) in it, both removed with this value. The database is open in a
// `TDataStore` once `Store()` is asked for.
class TTempDatabase {
public:
    // A database `fileName` in a new folder; an empty name makes the folder
    // only, for programs that `Renew()` their database before each test.
    explicit TTempDatabase(const QString& fileName = QStringLiteral("test.gdb"), bool demo = false)
        : TTempDatabase(std::make_unique<QTemporaryDir>(), QString(), fileName, demo)
    {
    }

    // A database `fileName` through the project's server (scripts/firebird-server):
    // in a new folder of the server's data folder, named host/port:path. Null
    // when no server is given (VACCORA_SERVER_PORT, VACCORA_SERVER_DATA).
    static std::unique_ptr<TTempDatabase> OnServer(const QString& fileName, bool demo = false)
    {
        const QString port = qEnvironmentVariable("VACCORA_SERVER_PORT"),
                      data = qEnvironmentVariable("VACCORA_SERVER_DATA");
        if (port.isEmpty() || data.isEmpty()) return nullptr;
        return std::unique_ptr<TTempDatabase>(new TTempDatabase(
            std::make_unique<QTemporaryDir>(data + QLatin1Char('/') + stem(fileName) + QStringLiteral("-XXXXXX")),
            QStringLiteral("127.0.0.1/%1:").arg(port), fileName, demo));
    }

    // The database's name as the store and `--database` take it.
    const QString& Path() const { return m_path; }
    // Its file (the same as Path() but on the server).
    QString LocalFile() const { return m_path.mid(m_server.size()); }
    QString Folder() const { return m_dir->path(); }
    // A file in the folder.
    QString File(const QString& name) const { return m_dir->filePath(name); }

    TDataStore& Store()
    {
        if (!m_store) {
            if (m_path.isEmpty()) throw std::logic_error("TTempDatabase: no database made yet (Renew)");
            auto store = std::make_unique<TDataStore>(m_path);
            store->Open();
            m_store = std::move(store);
        }
        return *m_store;
    }
    void CloseStore() { m_store.reset(); }

    // Closes the store and makes another new database in the folder, the one
    // Path() and Store() name from then on; the earlier ones stay.
    const QString& Renew()
    {
        CloseStore();
        m_path = m_server + File(QStringLiteral("%1-%2.gdb").arg(m_stem).arg(++m_made));
        vaccoraCreateDatabase(m_path, m_demo);
        return m_path;
    }

private:
    TTempDatabase(std::unique_ptr<QTemporaryDir> dir, const QString& server, const QString& fileName, bool demo)
        : m_dir(std::move(dir)), m_server(server), m_demo(demo)
    {
        if (!m_dir->isValid()) throw std::runtime_error("no temporary folder: " + m_dir->errorString().toStdString());
        m_stem = stem(fileName);
        if (fileName.isEmpty()) return;
        m_path = m_server + File(fileName);
        vaccoraCreateDatabase(m_path, m_demo);
    }

    static QString stem(const QString& fileName)
    {
        return fileName.isEmpty() ? QStringLiteral("test") : fileName.section(QLatin1Char('.'), 0, 0);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_server;  // "host/port:" on the server, empty for the embedded engine
    QString m_path, m_stem;
    bool m_demo = false;
    int m_made = 0;
    std::unique_ptr<TDataStore> m_store;
};
