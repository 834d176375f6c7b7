#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "ecu/DeviceECURecordCodec.h"
#include "ecu/DeviceECUTItem.h"
#include "runtime/MList.h"
#include "runtime/MMutex.h"

// The flight-log record list, newest (highest counter) first, with the scale values the
// views and files need.
//
// Threading: the log loop decodes into it on its own thread; the records tab, its chart and
// the file loader read and change it on the UI thread. Every access to the list and to the
// public fields holds Lock()/Unlock() (or a CMLockGuard on Mutex()); the lock is not
// re-entrant. No operation here takes the lock itself.
//
// Besides the list the tracker keeps an index from counter to record, so finding a duplicate
// and finding the place of a new record cost O(log N) instead of a walk of the list. Change
// the list only through the tracker's own operations (they hide CMList's), never through a
// CMList reference, or the index goes stale.
class CDeviceECUTracker : public CMList {
  public:
    CDeviceECUTracker();
    ~CDeviceECUTracker() override;

    // key points to an int32_t counter; 0 when the record carries it.
    int Match(CMNode* node, const void* key) override;
    // Positive when the new record is newer than the listed one: the list stays descending.
    int Compare(CMNode* inList, CMNode* newNode) override;

    // Decodes one record of log format 1, 2 or 3 and inserts it (with back-filling of the
    // rotating long-record values). True only when a new record entered the list.
    bool DecodeRecord(int format, const uint8_t* bytes, int length);
    // Inserts a copy: at the head with atFront, else at its counter's place unless that counter
    // is already listed. A refused duplicate is counted; the result stays true for the first 20.
    bool AddRecordCopy(const CDeviceECUTItem& record, bool atFront);
    // Deletes every record and restores the start values of every field.
    bool Clear();

    // The record with this counter (the one nearest the tail), or null.
    CDeviceECUTItem* FindFromTail(int32_t counter);
    CMNode* FindFromTail(const void* key);

    // Record by index from the newest (0) in O(1). Hides CMList::At: a table of the nodes in
    // list order stands beside the list; every change marks it stale and the next look-up
    // rebuilds it with one walk, so a view of a log of millions of records pays that walk once
    // per change, not once per record.
    CMNode* At(int index) const;
    // Grows with every change of the list (records inserted, removed, cleared); a view that
    // keeps figures drawn from the records compares it to know they still hold.
    uint64_t Revision() const { return m_revision; }

    CDeviceECUTItem* FirstItem() const { return static_cast<CDeviceECUTItem*>(First()); }
    CDeviceECUTItem* LastItem() const { return static_cast<CDeviceECUTItem*>(Last()); }
    CDeviceECUTItem* ItemAt(int index) const { return static_cast<CDeviceECUTItem*>(At(index)); }

    // The list operations, kept consistent with the counter index. Nodes must be records.
    bool PushFront(CMNode* node);
    bool PushBack(CMNode* node);
    bool InsertBefore(CMNode* existing, CMNode* node);
    bool InsertSorted(CMNode* node);
    bool Unlink(CMNode* node, bool deleteNode);

    bool Lock() { return m_lock.Lock(); }
    bool Unlock() { return m_lock.Unlock(); }
    CMMutex& Mutex() { return m_lock; }

    // Scale values of the current log; start values are restored by Clear. The maxima only grow.
    int32_t max_pump_vol = 1000;
    int32_t max_pump_rpm = 1000;
    int32_t max_rpm = 10000; // engine_rpm and starter_rpm
    int32_t max_propeller_rpm = 1000;
    int32_t max_current = 60;       // largest current + 10 (a copied record: its current)
    int32_t max_thrust = 10;        // largest thrust + 5
    int32_t min_thrust = 0;         // smallest thrust - 5
    uint8_t short_pump_scale = 5;   // pump_vol multiplier of short records
    uint8_t refused_duplicates = 0; // copies refused by AddRecordCopy
    uint8_t record_rate = 2;        // records per second of the current log
    uint8_t voltage_scale_flag = 0; // long records: voltages x 50 instead of x 20
    int32_t max_starter_vol = 1000;
    int32_t max_oxygen_press = 40; // copies only
    uint32_t highest_counter = 0;  // largest counter decoded, empty markers included
    uint32_t last_counter = 0;     // counter of the last record decoded

  private:
    void ResetFields();
    void UpdateMaxima(const CDeviceECUTItem& r, bool copied);
    void BackFill(CDeviceECUTItem* added);
    // Where a record with this counter goes: the node it is inserted before, or null for the tail.
    CDeviceECUTItem* PlaceFor(int32_t counter);
    bool InsertAt(CDeviceECUTItem* item);
    void DropIndex();
    static CDeviceECUTItem* Item(CMNode* n) { return static_cast<CDeviceECUTItem*>(n); }

    void ForgetRows() {
        m_rowsValid = false;
        ++m_revision;
    }

    CMMutex m_lock;
    // The nodes in list order for At(); under the lock like everything else. Stale after every
    // change until the next look-up.
    mutable std::vector<CMNode*> m_rows;
    mutable bool m_rowsValid = false;
    uint64_t m_revision = 0;
    // Valid while every listed counter is unique and the list strictly descending (always so
    // unless records are pushed out of order at the front); otherwise the plain walks are used
    // until the next Clear.
    std::map<int32_t, CDeviceECUTItem*> m_index;
    bool m_indexed = true;
};
