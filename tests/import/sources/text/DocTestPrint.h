// Readable gtest output for Qt strings.
#pragma once

#include "tests/support/TestSupport.h"

#include <QStringList>
