#pragma once
#include <cstdint>

// A device behind the virtual bus as the bus device sees it: register reads and writes of
// 1..32 bytes. The bus device (CSimBusDevice) answers register 0 and the boot loader itself and
// hands every other register to the attached application through this interface.
//
// Threading: calls come serialised, one at a time, from whichever transport thread carries the
// exchange (the bus device holds its lock around each call). An implementation that runs its
// own threads (an engine model, say) guards the state they share with its own lock. Handlers
// must not block for long: the client link is waiting for the answer.
class CSimRegisterDevice {
  public:
    virtual ~CSimRegisterDevice() = default;

    // A write of `len` (1..32) bytes to register `reg` (1..15). False when the device does not
    // accept it (the transport then answers as a device that refused, or not at all).
    virtual bool OnWrite(uint8_t reg, const uint8_t* data, int len) = 0;
    // A read of `len` (1..32) bytes of register `reg` into out[0..len). False when the device
    // has no answer.
    virtual bool OnRead(uint8_t reg, uint8_t* out, int len) = 0;
    // The application (re)starts: after power-up and each time the boot loader hands over.
    virtual void OnApplicationStart() {}
};
