#pragma once
// The names the virtual controller's threads carry: one prefix, so a profile of a process that
// embeds it (the demo) can tell its cost from the client's.
inline constexpr const char* kSimThreadPrefix = "jv-ecu-";
inline constexpr const char* kSimThreadTcp = "jv-ecu-tcp";
inline constexpr const char* kSimThreadPty = "jv-ecu-pty";
inline constexpr const char* kSimThreadClock = "jv-ecu-clock";
