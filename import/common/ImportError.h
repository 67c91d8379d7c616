// The base of every error an import raises: settings errors, reader and
// source failures. It carries the message text (what() is its UTF-8 form).
#pragma once

#include <QString>

#include <stdexcept>

class EImportError : public std::runtime_error {
public:
    explicit EImportError(const QString& msg) : std::runtime_error(msg.toStdString()), Message(msg) { }
    QString Message;
};
