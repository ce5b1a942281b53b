// Rules of the driver entry shared by every driver: low 8 bits of the function number, re-entry.
#include "comm/DriverContract.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quorvel::comm;

namespace {

// A driver whose receive calls back into itself or raises, as a callback or a lost carrier does.
class ProbeDriver : public TDriver {
public:
  int nested = 0;
  bool raise = false;

protected:
  int handle(int fn, QString &, qint64 &, qint64 &, const TDriverPtr &) override
  {
    if (fn != fnReceive)
      return fn == fnInit ? stOK : stOrderUnkown;
    if (raise)
      throw std::runtime_error("carrier lost");
    nested = call(fnInit);
    return stOK;
  }
};

TEST(DriverContract, NestedCallsAreRefusedAndAnExceptionEndsTheCall)
{
  ProbeDriver d;
  EXPECT_EQ(d.call(0x100 | fnReceive), stOK);  // only the low 8 bits count
  EXPECT_EQ(d.nested, stDriverBusy);
  EXPECT_FALSE(d.busy());
  d.raise = true;
  EXPECT_THROW(d.call(fnReceive), std::runtime_error);
  EXPECT_FALSE(d.busy());
  EXPECT_EQ(d.call(fnInit), stOK);
  EXPECT_EQ(d.call(fnSpecialFunc3), stOrderUnkown);
}

}  // namespace
