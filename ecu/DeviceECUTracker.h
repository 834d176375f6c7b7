#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "ecu/DeviceECURecordCodec.h"
#include "ecu/DeviceECUTItem.h"
#include "runtime/MMutex.h"

// The flight-log record list, newest (highest counter) first, with the scale values the
// views and files need.
//
// Threading: the log loop decodes into it on its own thread; the records tab, its chart and
// the file loader read and change it on the UI thread. Every access to the list, to the
// public fields and to a record's Newer()/Older() holds Lock()/Unlock() (or a CMLockGuard on
// Mutex()); the lock is not re-entrant. No operation here takes the lock itself.
//
// Storage: records live in fixed blocks of slots (a record never moves while it is listed) and
// the order is an index of slot numbers, newest first, so At() is O(1) and a record costs its
// own bytes plus four. While the list is strictly descending (always, unless records are pushed
// out of order at the front) a counter is found by binary search of the index, and a record
// newer or older than every listed one goes in at an end without any search; otherwise the
// plain walks are used until the next Clear.
//
// A loader may fill storage blocks itself (NewBlock, on any thread, without the lock) and hand
// them over with AppendBlocks, which lists their records in one step when they come in order.
// Each block handed over part full leaves its empty slots to the records that come later.
class CRecordExtremes;

class CDeviceECUTracker {
  public:
    CDeviceECUTracker();
    ~CDeviceECUTracker();
    CDeviceECUTracker(const CDeviceECUTracker&) = delete;
    CDeviceECUTracker& operator=(const CDeviceECUTracker&) = delete;

    // Decodes one record of log format 1, 2 or 3 and inserts it (with back-filling of the
    // rotating long-record values). True only when a new record entered the list.
    bool DecodeRecord(int format, const uint8_t* bytes, int length);
    // Inserts a copy: at the head with atFront, else at its counter's place unless that counter
    // is already listed. A refused duplicate is counted; the result stays true for the first 20.
    bool AddRecordCopy(const CDeviceECUTItem& record, bool atFront);
    // Storage for a loader: a block of kBlockRecords records that belongs to this list but is
    // not listed, every field zero, for the caller to fill in place. Needs no lock, but must
    // not meet a Swap of this list. RawBlock only takes the memory (on one thread, so that it
    // comes from that thread's heap and goes back there) and MakeBlock makes the records in it
    // (on another); a raw block may also be dropped unmade.
    static constexpr int kBlockRecords = 4096;
    struct SBlockFree {
        void operator()(CDeviceECUTItem* block) const;
    };
    using FBlock = std::unique_ptr<CDeviceECUTItem[], SBlockFree>;
    FBlock NewBlock() const;
    static FBlock RawBlock();
    void MakeBlock(CDeviceECUTItem* raw) const;
    // Takes blocks from NewBlock holding `records` filled records in the order they were read
    // (block after block, the last one possibly part full) and lists each as
    // AddRecordCopy(record, false) would. A run the caller found strictly ascending that starts
    // above the newest listed counter goes in at the head at once, its scale values taken from
    // `run` (the run's extremes); any other run goes in record by record. Adds the extremes of
    // what was listed to `listed` when given; returns how many were listed (the others were
    // refused duplicates). `blocks` is left empty.
    int AppendBlocks(std::vector<FBlock>& blocks, int records, bool ascending, const CRecordExtremes& run,
                     CRecordExtremes* listed);
    // Deletes every record and restores the start values of every field.
    bool Clear();
    // Exchanges the records and every field with another list (a file parsed aside, so that a
    // load that fails leaves this one as it was). The caller holds both locks.
    void Swap(CDeviceECUTracker& other);

    // Whether the list holds records that no whole-list save has written since they came in
    // (downloaded, live or loaded). Cleared by MarkSaved and by Clear.
    bool HasUnsaved() const { return m_unsaved; }
    void MarkSaved() { m_unsaved = false; }

    int Count() const { return static_cast<int>(m_order.size()); }
    // The record with this counter (the one nearest the tail), or null.
    CDeviceECUTItem* FindFromTail(int32_t counter) const;
    // key points to an int32_t counter.
    CDeviceECUTItem* FindFromTail(const void* key) const;

    // Record by index from the newest (0), O(1); null outside 0..Count()-1.
    CDeviceECUTItem* At(int index) const;
    CDeviceECUTItem* ItemAt(int index) const { return At(index); }
    // The same, read only and without noting the index as the start of a walk, so that several
    // threads may read at once while one of them holds the lock for all.
    const CDeviceECUTItem* Peek(int index) const {
        return index >= 0 && index < Count() ? Slot(m_order[size_t(index)]) : nullptr;
    }
    CDeviceECUTItem* First() const { return At(0); }
    CDeviceECUTItem* Last() const { return At(Count() - 1); }
    CDeviceECUTItem* FirstItem() const { return First(); }
    CDeviceECUTItem* LastItem() const { return Last(); }

    // Takes a listed record out of the list; its slot is reused. False for anything else.
    bool Unlink(CDeviceECUTItem* record);

    // Grows with every change of the list (records inserted, removed, cleared); a view that
    // keeps figures drawn from the records compares it to know they still hold.
    uint64_t Revision() const { return m_revision; }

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
    friend class CDeviceECUTItem;
    // Where a counter is or would go: the index of the first record not newer than it.
    struct SPlace {
        int index = 0;
        bool listed = false; // the record at index carries the counter
    };
    static constexpr int kBlockShift = 12; // 4096 records per block
    static constexpr uint32_t kBlockSlots = 1u << kBlockShift;
    static_assert(kBlockSlots == uint32_t(kBlockRecords));

    void ResetFields();
    void UpdateMaxima(const CDeviceECUTItem& r, bool copied);
    void BackFill(int index);
    SPlace Locate(int32_t counter) const;
    int IndexOf(const CDeviceECUTItem* record) const;
    // The record next to a listed one: +1 older, -1 newer.
    CDeviceECUTItem* Neighbour(const CDeviceECUTItem* record, int step) const;
    CDeviceECUTItem* Slot(uint32_t slot) const {
        return &m_blocks[slot >> kBlockShift][slot & (kBlockSlots - 1)];
    }
    uint32_t NewSlot(const CDeviceECUTItem& values);
    // Puts a copy of the values at index (0 = newest); returns the index.
    int InsertAt(int index, const CDeviceECUTItem& values);
    // Lists a filled slot at index.
    void ListAt(int index, uint32_t slot);

    CMMutex m_lock;
    // The cell the records of m_blocks point at; it names this list and moves with the blocks.
    std::unique_ptr<const CDeviceECUTracker*> m_home;
    std::vector<FBlock> m_blocks;
    uint32_t m_slotsUsed = 0;        // slots handed out from the blocks, free ones included
    std::vector<uint32_t> m_free;    // slots of unlinked records
    std::deque<uint32_t> m_order;    // slot numbers, newest first
    bool m_descending = true;        // counters strictly descending along m_order
    uint64_t m_revision = 0;
    bool m_unsaved = false;
    // Last index resolved by At() or a neighbour step, so walks stay O(1); under the lock.
    mutable int m_cursor = -1;
};
