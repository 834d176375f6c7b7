#pragma once
#include "ecu/DeviceECUTItem.h"

// Each value field's smallest and largest value over a set of records, gathered as the records
// are taken in, so that a summary of a long log needs no second walk over it. Two sets merge
// into the extremes of their union.
class CRecordExtremes {
  public:
    void Add(const CDeviceECUTItem& record);
    void Merge(const CRecordExtremes& other);
    bool Empty() const { return m_empty; }
    // A record holding each field's smallest (largest) value; all zero while empty. The
    // subtype is not a value and stays 0.
    const CDeviceECUTItem& Lowest() const { return m_lowest; }
    const CDeviceECUTItem& Highest() const { return m_highest; }

  private:
    CDeviceECUTItem m_lowest;
    CDeviceECUTItem m_highest;
    bool m_empty = true;
};
