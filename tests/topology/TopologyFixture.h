#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "common/FirebirdUtils.h"
#include "support/TemplateDatabase.h"
#include "topology/DataMod.h"

namespace quorvel::topology {

// A copy of the template database with the configurator's data module over it.
class TopologyDbTest : public testsupport::FirebirdDatabaseTest {
protected:
  void SetUp() override
  {
    testsupport::FirebirdDatabaseTest::SetUp();
    dm = std::make_unique<TDataMod>(&fb);
  }
  void TearDown() override
  {
    dm.reset();
    testsupport::FirebirdDatabaseTest::TearDown();
  }
  void exec(const QString &sql, const QVariant &params = {})
  {
    ASSERT_TRUE(common::ExecIBQueryInTransaction(fb, sql, params));
  }
  std::unique_ptr<TDataMod> dm;
};

}  // namespace quorvel::topology
