#pragma once

// Giving freed memory back to the system. Sample data comes and goes in large
// blocks; the C library may keep freed blocks for the process (behind a small
// block still in use, say) where the system could use them.
namespace platform
{
// Returns what the process's heap holds free to the system, as far as the
// C library allows. For the loading side, after large data was freed.
void returnFreedMemory();
} // namespace platform
