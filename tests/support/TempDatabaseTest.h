// The temporary database as a gtest fixture.
#pragma once

#include "tests/support/TempDatabase.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

// A gtest fixture with a new embedded database in a temporary folder, open
// in `store` for each test.
class TTempDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override { store = &db.Store(); }
    void TearDown() override { db.CloseStore(); }

    TTempDatabase db;
    TDataStore* store = nullptr;
};
