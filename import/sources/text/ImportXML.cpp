/*
 * Imports rows from an XML data packet or a desktop-database export, where each row is a tag and
 * each mapped field names one of its attributes. Without WriteOnFly the whole file is parsed and
 * rows are indexed by m_row; with it, HasRow pulls one tag at a time into m_streamRow. BeginRows
 * resolves the attribute names once, and ReadRow decodes values through the file.
 */
#include "import/sources/text/ImportXML.h"

#include "import/common/DateNumberText.h"
#include "import/sources/text/ImportHTML.h"

bool TImportXML::ValidateSettings()
{
    const bool ok = TImportEngine::ValidateSettings();
    // A chosen encoding must map to UTF-16, UTF-32 or a code page TCodePageDecoder accepts;
    // otherwise this throws with the charset's display name, or its number when it is no known
    // charset.
    if (Encoding != ctWinDefined) {
        const int cp = vaccoraIsCharset(Encoding) ? vaccoraCharsetCodePage(Encoding) : 0;
        if (cp == 0 || (cp != cpUtf16 && cp != cpUtf32 && !TCodePageDecoder(cp).Valid())) {
            const QString name =
                vaccoraIsCharset(Encoding) ? vaccoraCharsetDisplayText(Encoding) : QString::number(int(Encoding));
            throw EImportError(ImportFmt(SEncodingWithoutCodePage, {name}));
        }
    }
    return ok;
}

void TImportXML::PrepareImport()
{
    m_file = std::make_unique<TXMLFile>(FileName(), DocumentType);
    if (Encoding != ctWinDefined) {
        const int cp = vaccoraCharsetCodePage(Encoding);
        m_file->ValueCodePage = cp == cpUtf16 || cp == cpUtf32 ? 0 : cp;
    }
    m_file->LoadText();
    if (WriteOnFly)
        m_rowCount = m_file->BeginStream();
    else {
        m_file->Parse();
        m_rowCount = m_file->RowCount();
    }
    TotalCount = m_rowCount;
    TImportEngine::PrepareImport();
}

void TImportXML::BeginRows()
{
    m_row = 0;
    m_streamPending = false;
    TImportRow& row = Row();
    // Each entry starts null, which ReadRow reads as unmapped; a mapped column holds its trimmed
    // attribute name as UTF-8.
    m_attrs.assign(size_t(row.Count()), QByteArray());
    for (int c = 0; c < row.Count(); ++c) {
        const int line = row.MapIndex(row[c].Name);
        if (line >= 0) m_attrs[size_t(c)] = MapValue(line).trimmed().toUtf8();
    }
}

bool TImportXML::HasRow()
{
    if (!m_file) return false;
    if (!WriteOnFly) return m_row < m_rowCount;
    // The flag stops a second HasRow before NextRow from pulling another tag, so ReadRow reads the
    // tag HasRow found; NextRow clears it.
    if (!m_streamPending) m_streamPending = m_file->NextRow(m_streamRow);
    return m_streamPending;
}

bool TImportXML::SkipRow() { return SkipFirstRows > 0 && m_row < SkipFirstRows; }

const TXMLTag* TImportXML::currentRow() { return WriteOnFly ? &m_streamRow : m_file->Row(m_row); }

void TImportXML::ReadRow()
{
    TImportRow& row = Row();
    const TXMLTag* source = currentRow();
    RowEmpty = true;
    for (int c = 0; c < row.Count(); ++c) {
        TImportCol& col = row[c];
        const QByteArray& name = m_attrs[size_t(c)];
        const QByteArray raw = name.isNull() || !source ? QByteArray() : source->Attribute(name);
        // An absent or empty attribute clears the column without calling the decoder.
        if (!raw.isEmpty()) {
            qsizetype broken = 0;
            vaccoraStoreValue(*this, col, m_file->Value(raw, &broken));
            if (broken > 0) FailRow(ImportFmt(SInvalidUtf8Value, {col.Value, col.Name}));
        } else
            col.Value.clear();
        ApplyFieldFormat(col);
    }
}

TImportResult TImportXML::WriteRow() { return WriteRowPattern(true); }

void TImportXML::NextRow()
{
    ++m_row;
    m_streamPending = false;
}

void TImportXML::EndRows() { FinalCommitRequest(); }

void TImportXML::CleanupImport()
{
    m_file.reset();
    m_streamRow = TXMLTag();
    TImportEngine::CleanupImport();
}

bool TImportXML::ParseExportDate(const QString& text, QDateTime& value)
{
    // split at the first -, the next -, the next T, the next : and the next :
    const QChar seps[] = {u'-', u'-', u'T', u':', u':'};
    int parts[6] = {0, 0, 0, 0, 0, 0};
    qsizetype from = 0;
    int i = 0;
    // Example: "1-2-3T4:5:6" gives parts 1 to 6; "1-2-3" stops the loop at the missing T, so the
    // rest "3" becomes the day and the time parts stay 0.
    for (; i < 5; ++i) {
        const qsizetype at = text.indexOf(seps[i], from);
        if (at < 0) break;
        bool ok = false;
        const int v = QStringView(text).sliced(from, at - from).toInt(&ok);
        // A non-numeric part, such as the empty one in "1--3", becomes 0 and is left to
        // vaccoraTryEncodeDateTime to accept or refuse.
        parts[i] = ok ? v : 0;
        from = at + 1;
    }
    bool ok = false;
    const int rest = QStringView(text).sliced(from).toInt(&ok);
    parts[i] = ok ? rest : 0;
    double days = 0;
    if (!vaccoraTryEncodeDateTime(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], 0, days)) return false;
    value = vaccoraDaysToDateTime(days);
    return true;
}

void TImportXML::TextToDateTime(const QString& text, QVariant& value)
{
    // Only desktop-database exports use the fixed export format.
    if (DocumentType != xtAccess) {
        TImportEngine::TextToDateTime(text, value);
        return;
    }
    QDateTime dt;
    if (!ParseExportDate(text, dt)) throw EImportError(ImportFmt(SWrongDateFormat, {text}));
    value = dt;
}

void TImportXML::TextToBytes(const QString& text, QVariant& value)
{
    QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
    // the desktop database puts an 82-byte wrapper before a bitmap
    if (DocumentType == xtAccess && bytes.size() > 83 && bytes[82] == 'B' && bytes[83] == 'M') bytes.remove(0, 82);
    // The decoded bytes are handed on as Latin-1 text, one character per byte.
    TImportEngine::TextToBytes(QString::fromLatin1(bytes), value);
}

void TImportXML::ApplyOptions(TAllowedImport kind, const TImportOptions& options)
{
    TImportEngine::ApplyOptions(kind, options);
    bool ok = false;
    auto it = options.constFind(QStringLiteral("WriteOnFly"));
    if (it != options.constEnd())
        WriteOnFly = it->trimmed() == QLatin1String("1") ||
                     it->trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    it = options.constFind(QStringLiteral("DocumentType"));
    if (it != options.constEnd()) {
        const int v = it->toInt(&ok);
        // Unknown document types or encodings leave the current setting.
        if (ok && (v == xtDataPacket2 || v == xtAccess)) DocumentType = TXMLDocType(v);
    }
    it = options.constFind(QStringLiteral("Encoding"));
    if (it != options.constEnd()) {
        const int v = it->toInt(&ok);
        if (ok && vaccoraIsCharset(v)) Encoding = TCharsetType(v);
    }
}
