#pragma once
// The data segments a process's TCP connections have sent so far, as the kernel counts them for
// each socket: over loopback with no delay, one per request and one per answer.
#include <sys/types.h>

class CTcpSegments {
  public:
    // The sum over every TCP socket the process holds open; -1 when the kernel cannot tell.
    static long long DataSegmentsOut(pid_t pid);
};
