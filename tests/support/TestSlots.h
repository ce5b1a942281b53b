#pragma once

namespace quorvel::test {

// Waits for one of the machine's test slots and holds it until the process ends. Test runs started side by
// side (several ctest runs, several build folders) then never run more test processes at once than the machine
// holds; the kernel frees the slot of a process that ends in any way. QUORVEL_TEST_SLOTS sets the number of
// slots (default: one and a half per processor; 0 turns the limit off); the processes a test starts inherit
// the held slot and do not wait.
void AcquireTestSlot();

} // namespace quorvel::test
