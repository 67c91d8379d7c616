// Helpers of the zipped-document reader tests.
#pragma once

#include "import/sources/zipdoc/ZipDocMessages.h"

#include <QString>

#include <functional>

// The message of the reader error f raises, or "(no error)".
inline QString zipDocErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EZipDocError& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}
