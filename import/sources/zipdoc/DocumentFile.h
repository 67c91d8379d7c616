// Base of the documents that are zip archives of XML parts (XLSX, ODS,
// DOCX, ODT). Loading opens the archive once and hands it to the format's
// reader; a file that is not a zip archive gives an empty document.
#pragma once

#include "import/sources/zipdoc/ZipArchive.h"

#include <QByteArray>
#include <QHash>
#include <QString>

class TBaseDocumentFile {
public:
    virtual ~TBaseDocumentFile() = default;

    const QString& fileName() const { return m_fileName; }
    // Always clears the loaded flag.
    void setFileName(const QString& fileName);
    bool loaded() const { return m_loaded; }

    // Raises "File name is not defined" / "File %s not found"; a loaded
    // document is not read again.
    void load();
    // The same from bytes in memory (tests and fuzzing); always reads.
    void loadBytes(const QByteArray& bytes);

protected:
    // Reads the parts the format needs. Not called for a file that is not a
    // zip archive. Called at most once per load.
    virtual void loadFromArchive(TZipArchive& archive) = 0;
    // Drops what an earlier load read (called before every load).
    virtual void clear() = 0;

private:
    void run(TZipArchive& archive);

    QString m_fileName;
    bool m_loaded = false;
};

// A boolean option of an import setup ("1"/"0"); current when absent.
bool zipDocOption(const QHash<QString, QString>& options, const char* key, bool current);
