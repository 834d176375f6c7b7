/*
 * Keeps flight-log records in descending counter order, with a counter map and a row table beside
 * the list for fast look-ups. Records enter decoded through DecodeRecord() or as copies through
 * AddRecordCopy(), and both widen the scale values. A change to the list marks the row table stale
 * and raises the revision, then either updates the map or drops it when strict order or uniqueness
 * is lost. From then until Clear(), searches and sorted inserts fall back to CMList's own.
 */
#include "ecu/DeviceECUTracker.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// UpdateMaxima() adds its margins in 64 bits first, so INT32_MAX + 5 ends at INT32_MAX instead of
// overflowing.
int32_t Saturate(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Longest run of newer or older records that a long record exchanges its rotating values with.
constexpr int kBackFillReach = 3;
// AddRecordCopy reports success for this many refused duplicates, then failure.
constexpr int kTolerableDuplicates = 20;

} // namespace

CDeviceECUTracker::CDeviceECUTracker() = default;
CDeviceECUTracker::~CDeviceECUTracker() = default;

int CDeviceECUTracker::Match(CMNode* node, const void* key) {
    if (!node || !key)
        return 1;
    return Item(node)->counter == *static_cast<const int32_t*>(key) ? 0 : 1;
}

int CDeviceECUTracker::Compare(CMNode* inList, CMNode* newNode) {
    // The sign of new - listed, without the overflow a subtraction has for loaded counters.
    const int32_t listed = Item(inList)->counter, added = Item(newNode)->counter;
    return (added > listed) - (added < listed);
}

// Repeats the initialisers in the header, so a changed start value has to change in both places.
// UpdateMaxima() only widens the range from here.
void CDeviceECUTracker::ResetFields() {
    max_pump_vol = 1000;
    max_pump_rpm = 1000;
    max_rpm = 10000;
    max_propeller_rpm = 1000;
    max_current = 60;
    max_thrust = 10;
    min_thrust = 0;
    short_pump_scale = 5;
    refused_duplicates = 0;
    record_rate = 2;
    voltage_scale_flag = 0;
    max_starter_vol = 1000;
    max_oxygen_press = 40;
    highest_counter = 0;
    last_counter = 0;
}

bool CDeviceECUTracker::Clear() {
    ForgetRows();
    std::vector<CMNode*>().swap(m_rows);
    CMList::Clear();
    m_index.clear();
    // An empty list is in strict order again, so the index can be used even if it had been
    // dropped.
    m_indexed = true;
    ResetFields();
    return true;
}

void CDeviceECUTracker::DropIndex() {
    m_index.clear();
    m_indexed = false;
}

CDeviceECUTItem* CDeviceECUTracker::FindFromTail(int32_t counter) {
    if (m_indexed) {
        auto it = m_index.find(counter);
        return it == m_index.end() ? nullptr : it->second;
    }
    return Item(CMList::FindFromTail(&counter));
}

CMNode* CDeviceECUTracker::FindFromTail(const void* key) {
    if (!key)
        return nullptr;
    return FindFromTail(*static_cast<const int32_t*>(key));
}

CMNode* CDeviceECUTracker::At(int index) const {
    const int count = Count();
    if (index < 0 || index >= count)
        return nullptr;
    // Fills the mutable table from a const method, so even callers that only read need the lock.
    if (!m_rowsValid) {
        m_rows.clear();
        m_rows.reserve(size_t(count));
        for (CMNode* n = First(); n; n = n->Next())
            m_rows.push_back(n);
        m_rowsValid = true;
    }
    return m_rows[size_t(index)];
}

CDeviceECUTItem* CDeviceECUTracker::PlaceFor(int32_t counter) {
    // The first record from the head that is not newer: the one with the largest smaller counter.
    auto it = m_index.lower_bound(counter);
    // With 30, 20 and 10 listed, counter 25 finds 30 and steps back to 20, the record it goes
    // before. Counter 40 finds the end and steps back to 30, the head. Counter 5 finds 10, the
    // first entry, and gives null for the tail, as does an empty map.
    return it == m_index.begin() ? nullptr : std::prev(it)->second;
}

bool CDeviceECUTracker::InsertAt(CDeviceECUTItem* item) {
    if (!item)
        return false;
    ForgetRows();
    // The map holds one record per counter, so a second record with the same counter ends its use
    // and the plain sorted insert takes over.
    if (!m_indexed || m_index.count(item->counter)) {
        DropIndex();
        return CMList::InsertSorted(item);
    }
    CDeviceECUTItem* before = PlaceFor(item->counter);
    bool ok = before ? CMList::InsertBefore(before, item) : CMList::PushBack(item);
    if (ok)
        m_index.emplace(item->counter, item);
    return ok;
}

bool CDeviceECUTracker::InsertSorted(CMNode* node) {
    return InsertAt(Item(node));
}

bool CDeviceECUTracker::PushFront(CMNode* node) {
    ForgetRows();
    if (!node)
        return false;
    if (m_indexed) {
        const int32_t c = Item(node)->counter;
        // Judged before linking, while First() is still the old head. With 30 at the head, 31
        // keeps the index, and 30 or less drops it.
        if (!First() || c > FirstItem()->counter)
            m_index.emplace(c, Item(node));
        else
            DropIndex();
    }
    return CMList::PushFront(node);
}

bool CDeviceECUTracker::PushBack(CMNode* node) {
    ForgetRows();
    if (!node)
        return false;
    if (m_indexed) {
        const int32_t c = Item(node)->counter;
        if (!Last() || c < LastItem()->counter)
            m_index.emplace(c, Item(node));
        else
            DropIndex();
    }
    return CMList::PushBack(node);
}

bool CDeviceECUTracker::InsertBefore(CMNode* existing, CMNode* node) {
    ForgetRows();
    if (!existing || !node)
        return false;
    if (m_indexed) {
        const int32_t c = Item(node)->counter;
        CMNode* prev = existing->Prev();
        // Between listed records 30 and 20, only 21 to 29 keep the strict order.
        if (c > Item(existing)->counter && (!prev || c < Item(prev)->counter))
            m_index.emplace(c, Item(node));
        else
            DropIndex();
    }
    return CMList::InsertBefore(existing, node);
}

bool CDeviceECUTracker::Unlink(CMNode* node, bool deleteNode) {
    ForgetRows();
    if (!node)
        return false;
    // The index entry goes first, because the counter has to be read before the node may be
    // deleted. The pointer comparison spares an entry that belongs to a different record with the
    // same counter.
    if (m_indexed) {
        auto it = m_index.find(Item(node)->counter);
        if (it != m_index.end() && it->second == node)
            m_index.erase(it);
    }
    return CMList::Unlink(node, deleteNode);
}

void CDeviceECUTracker::UpdateMaxima(const CDeviceECUTItem& r, bool copied) {
    max_pump_vol = std::max(max_pump_vol, r.pump_vol);
    max_pump_rpm = std::max(max_pump_rpm, r.pump_rpm);
    max_rpm = std::max({max_rpm, r.engine_rpm, r.starter_rpm});
    max_propeller_rpm = std::max(max_propeller_rpm, r.propeller_rpm);
    // A decoded current of 58 raises the maximum from 60 to 68, while a copied 58 leaves it at 60.
    max_current = std::max(max_current, copied ? r.current : Saturate(int64_t(r.current) + 10));
    max_thrust = std::max(max_thrust, Saturate(int64_t(r.thrust) + 5));
    min_thrust = std::min(min_thrust, Saturate(int64_t(r.thrust) - 5));
    max_starter_vol = std::max(max_starter_vol, r.starter_vol);
    if (copied)
        max_oxygen_press = std::max(max_oxygen_press, r.oxygen_press);
}

void CDeviceECUTracker::BackFill(CDeviceECUTItem* added) {
    const int own = added->subtype & 3;
    if (added->Newer()) {
        // A late record hands its values to the newer ones that have not had their own since.
        CDeviceECUTItem* n = added->Newer();
        for (int i = 0; i < kBackFillReach && n && n->subtype != own; ++i, n = n->Newer())
            n->CopySubtypeFields(*added, own);
        return;
    }
    // The newest record takes the other subtypes' values from the records just before it;
    // the nearest carrier of a subtype wins.
    bool taken[4] = {false, false, false, false};
    taken[own] = true;
    CDeviceECUTItem* o = added->Older();
    for (int i = 0; i < kBackFillReach && o && o->subtype != own; ++i, o = o->Older()) {
        const int theirs = o->subtype & 3;
        if (!taken[theirs]) {
            added->CopySubtypeFields(*o, theirs);
            taken[theirs] = true;
        }
    }
}

bool CDeviceECUTracker::DecodeRecord(int format, const uint8_t* bytes, int length) {
    SRecordScales scales;
    scales.shortPumpScale = short_pump_scale;
    scales.voltageScale50 = voltage_scale_flag != 0;
    SRecordHeader header;
    CDeviceECUTItem decoded;
    if (!CDeviceECURecordCodec::Decode(format, bytes, length, scales, header, decoded))
        return false;
    // Updated ahead of the checks below, so duplicates and empty slots count too: an empty long
    // slot lifts highest_counter to 33554431.
    highest_counter = std::max(highest_counter, header.counter);
    last_counter = header.counter;
    if (header.empty || FindFromTail(decoded.counter))
        return false;
    // Stored after decoding, so the scales passed to the codec change from the next record on. A
    // duplicate's flag is not taken over.
    if (header.voltageFlag >= 0)
        voltage_scale_flag = uint8_t(header.voltageFlag);

    auto* item = new CDeviceECUTItem;
    item->CopyFrom(decoded);
    InsertAt(item);
    UpdateMaxima(*item, false);
    if (format != 1)
        BackFill(item);
    return true;
}

bool CDeviceECUTracker::AddRecordCopy(const CDeviceECUTItem& record, bool atFront) {
    // A copy for the front skips the duplicate check; PushFront() drops the index if its counter
    // is not above the head's.
    if (atFront || !FindFromTail(record.counter)) {
        auto* item = new CDeviceECUTItem;
        item->CopyFrom(record);
        if (atFront)
            PushFront(item);
        else
            InsertAt(item);
        UpdateMaxima(*item, true);
        return true;
    }
    // The count stops at 255, since wrapping to 0 would make refusals report success again. The
    // 20th refusal still returns true and the 21st false; accepted copies in between do not reset
    // the count.
    if (refused_duplicates < UINT8_MAX)
        ++refused_duplicates;
    return refused_duplicates <= kTolerableDuplicates;
}
