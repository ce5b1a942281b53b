#pragma once

namespace quorvel::common {

// The application's cursor becomes the wait cursor / the default cursor again (not nested: one
// SetDefaultCursor ends any number of SetWaitCursor calls).
void SetWaitCursor();
void SetDefaultCursor();

}  // namespace quorvel::common
