// Edit styles of a value-list cell.
#pragma once

namespace quorvel::common {

enum TEditStyle { esSimple = 0, esEllipsis = 1, esPickList = 2 };

}  // namespace quorvel::common
