// Exception classes of the XLS workbook reader. ExlsError is the reader's
// general failure; ExlsFileError marks problems of the file's structure.
// Both are import errors carrying the message text.
#pragma once

#include "import/common/ImportError.h"

#include <QString>
#include <cstdint>
#include <string>

class ExlsError : public EImportError {
public:
    explicit ExlsError(const std::string& message) : EImportError(QString::fromStdString(message)) { }
    explicit ExlsError(const QString& message) : EImportError(message) { }
    explicit ExlsError(const char* message) : EImportError(QString::fromUtf8(message)) { }
    QString message() const { return Message; }
};

class ExlsFileError : public ExlsError {
public:
    using ExlsError::ExlsError;
};

// Raised by the formula token walk for a token it cannot measure.
class ETokenException : public ExlsError {
public:
    explicit ETokenException(uint8_t token);
    uint8_t token() const { return m_token; }

private:
    uint8_t m_token;
};
