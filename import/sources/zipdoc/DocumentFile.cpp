/*
 * Loads a zipped document either from a named file or from bytes in memory. Both paths open a
 * TZipArchive and hand it to run, which drops earlier content, calls the format's loadFromArchive
 * unless the archive is empty, and sets the loaded flag only once that returns. zipDocOption reads
 * one boolean setup option.
 */
#include "import/sources/zipdoc/DocumentFile.h"

#include "import/sources/zipdoc/ZipDocMessages.h"

#include <QFile>

#include <sys/stat.h>

void TBaseDocumentFile::setFileName(const QString& fileName)
{
    m_fileName = fileName;
    m_loaded = false;
}

void TBaseDocumentFile::load()
{
    if (m_fileName.isEmpty()) zipDocRaise(SzdFileNameNotDefined);
    struct stat st;
    if (::stat(QFile::encodeName(m_fileName).constData(), &st) != 0 || S_ISDIR(st.st_mode))
        zipDocRaise(SzdFileNotFound, {m_fileName});
    if (!S_ISREG(st.st_mode))  // a pipe or a device would block or never end
        zipDocRaise(SzdNotRegularFile, {m_fileName});
    // The file is checked on every call, even when it is already loaded, so a file that has gone
    // since raises here.
    if (m_loaded) return;
    std::unique_ptr<TZipArchive> archive = TZipArchive::openFile(m_fileName);
    run(*archive);
}

void TBaseDocumentFile::loadBytes(const QByteArray& bytes)
{
    std::unique_ptr<TZipArchive> archive =
        TZipArchive::openBytes(bytes, m_fileName.isEmpty() ? QStringLiteral("document") : m_fileName);
    run(*archive);
}

void TBaseDocumentFile::run(TZipArchive& archive)
{
    // Clearing first and resetting the flag mean that a throw from loadFromArchive leaves loaded()
    // false, and the second clear in the catch drops anything it half-read.
    clear();
    m_loaded = false;
    if (!archive.isEmpty()) {
        try {
            loadFromArchive(archive);
        } catch (...) {
            clear();
            throw;
        }
    }
    m_loaded = true;
}

bool zipDocOption(const QHash<QString, QString>& options, const char* key, bool current)
{
    const auto it = options.constFind(QLatin1String(key));
    if (it == options.constEnd()) return current;
    // Any value whose trimmed text parses to a nonzero int counts as true: "1" and " 2 " give
    // true, while "0", "yes" and "" give false because toInt yields 0 on failure.
    return it->trimmed().toInt() != 0;
}
