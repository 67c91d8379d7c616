// A fixture of a fresh database in a temporary folder.
#pragma once

#include "data/DataStore.h"
#include "data/Schema.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

// A test with a new embedded database (table KU and the rest of the schema)
// in a temporary folder, open in `store`.
class TTempDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("test.gdb"));
        vaccoraCreateDatabase(path, false);
        store = std::make_unique<TDataStore>(path);
        store->Open();
    }
    void TearDown() override { store.reset(); }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<TDataStore> store;
};
