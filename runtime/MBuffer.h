#pragma once
#include <cstdint>

// Growable byte buffer with a read cursor. Not locked.
class CMBuffer {
public:
    explicit CMBuffer(int initialLength = 0);
    ~CMBuffer();
    CMBuffer(const CMBuffer&) = delete;
    CMBuffer& operator=(const CMBuffer&) = delete;

    void Free();
    void Append(const uint8_t* bytes, int n);
    // Pointer at the read cursor (null without storage); advances by n but never past the
    // length. Near the end fewer than n bytes of the run belong to the data.
    const uint8_t* ReadBytes(int n);

    int ReadCursor() const { return m_cursor; }
    void Rewind() { m_cursor = 0; }
    const uint8_t* Data() const { return m_data; }
    int Capacity() const { return m_capacity; }
    int Length() const { return m_length; }

private:
    int m_cursor = 0;
    uint8_t* m_data = nullptr;
    int m_capacity = 0;
    int m_length = 0;
};
