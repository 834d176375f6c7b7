#include "ecu/DeviceECUTracker.h"

#include <algorithm>
#include <climits>
#include <new>
#include <type_traits>

#include "ecu/RecordExtremes.h"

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

CDeviceECUTracker::CDeviceECUTracker() : m_home(std::make_unique<const CDeviceECUTracker*>(this)) {}
CDeviceECUTracker::~CDeviceECUTracker() = default;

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
    // The storage goes too: a cleared list of a long flight holds no memory.
    std::deque<uint32_t>().swap(m_order);
    std::vector<uint32_t>().swap(m_free);
    m_blocks.clear();
    m_slotsUsed = 0;
    m_descending = true;
    m_cursor = -1;
    ++m_revision;
    m_unsaved = false;
    ResetFields();
    return true;
}

void CDeviceECUTracker::Swap(CDeviceECUTracker& other) {
    if (&other == this)
        return;
    std::swap(m_home, other.m_home);
    std::swap(m_blocks, other.m_blocks);
    std::swap(m_slotsUsed, other.m_slotsUsed);
    std::swap(m_free, other.m_free);
    std::swap(m_order, other.m_order);
    std::swap(m_descending, other.m_descending);
    std::swap(m_unsaved, other.m_unsaved);
    std::swap(max_pump_vol, other.max_pump_vol);
    std::swap(max_pump_rpm, other.max_pump_rpm);
    std::swap(max_rpm, other.max_rpm);
    std::swap(max_propeller_rpm, other.max_propeller_rpm);
    std::swap(max_current, other.max_current);
    std::swap(max_thrust, other.max_thrust);
    std::swap(min_thrust, other.min_thrust);
    std::swap(short_pump_scale, other.short_pump_scale);
    std::swap(refused_duplicates, other.refused_duplicates);
    std::swap(record_rate, other.record_rate);
    std::swap(voltage_scale_flag, other.voltage_scale_flag);
    std::swap(max_starter_vol, other.max_starter_vol);
    std::swap(max_oxygen_press, other.max_oxygen_press);
    std::swap(highest_counter, other.highest_counter);
    std::swap(last_counter, other.last_counter);
    // The records moved with their blocks and still point at their blocks' cell: naming the
    // new holder there hands every record over at once.
    *m_home = this;
    *other.m_home = &other;
    m_cursor = other.m_cursor = -1;
    // Both lists changed: a view of either must not take its old figures for the new records.
    m_revision = other.m_revision = std::max(m_revision, other.m_revision) + 1;
}

CDeviceECUTItem* CDeviceECUTracker::At(int index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    m_cursor = index;
    return Slot(m_order[size_t(index)]);
}

CDeviceECUTracker::SPlace CDeviceECUTracker::Locate(int32_t counter) const {
    const int count = Count();
    auto counterAt = [this](int i) { return Slot(m_order[size_t(i)])->counter; };
    SPlace p;
    if (m_descending) {
        // Records arrive and load in counter order: a new newest or oldest needs no search.
        if (count == 0 || counter > counterAt(0))
            p.index = 0;
        else if (counter < counterAt(count - 1))
            p.index = count;
        else {
            int lo = 0, hi = count; // the first index whose counter is not above `counter`
            while (lo < hi) {
                const int mid = lo + (hi - lo) / 2;
                if (counterAt(mid) > counter)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            p.index = lo;
        }
    } else {
        // The walk of a plain sorted insert: before the first record that is not newer.
        while (p.index < count && counterAt(p.index) > counter)
            ++p.index;
    }
    p.listed = p.index < count && counterAt(p.index) == counter;
    return p;
}

CDeviceECUTItem* CDeviceECUTracker::FindFromTail(int32_t counter) const {
    if (m_descending) {
        const SPlace p = Locate(counter);
        return p.listed ? Slot(m_order[size_t(p.index)]) : nullptr;
    }
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it)
        if (Slot(*it)->counter == counter)
            return Slot(*it);
    return nullptr;
}

CDeviceECUTItem* CDeviceECUTracker::FindFromTail(const void* key) const {
    return key ? FindFromTail(*static_cast<const int32_t*>(key)) : nullptr;
}

int CDeviceECUTracker::IndexOf(const CDeviceECUTItem* record) const {
    if (!record || record->m_owner != m_home.get())
        return -1;
    const int count = Count();
    if (m_cursor >= 0 && m_cursor < count && Slot(m_order[size_t(m_cursor)]) == record)
        return m_cursor;
    if (m_descending) {
        const SPlace p = Locate(record->counter);
        if (p.listed && Slot(m_order[size_t(p.index)]) == record)
            return p.index;
    }
    for (int i = 0; i < count; ++i)
        if (Slot(m_order[size_t(i)]) == record)
            return i;
    return -1;
}

CDeviceECUTItem* CDeviceECUTracker::Neighbour(const CDeviceECUTItem* record, int step) const {
    const int i = IndexOf(record);
    if (i < 0)
        return nullptr;
    m_cursor = i;
    return At(i + step);
}

uint32_t CDeviceECUTracker::NewSlot(const CDeviceECUTItem& values) {
    uint32_t slot;
    if (!m_free.empty()) {
        slot = m_free.back();
        m_free.pop_back();
    } else {
        if (m_slotsUsed == m_blocks.size() * kBlockSlots)
            m_blocks.push_back(NewBlock());
        slot = m_slotsUsed++;
    }
    CDeviceECUTItem* item = Slot(slot);
    item->CopyFrom(values);
    item->m_owner = m_home.get();
    return slot;
}

// Records need no destruction, so a block's memory goes back as it is.
static_assert(std::is_trivially_destructible_v<CDeviceECUTItem>);

void CDeviceECUTracker::SBlockFree::operator()(CDeviceECUTItem* block) const {
    ::operator delete(static_cast<void*>(block));
}

CDeviceECUTracker::FBlock CDeviceECUTracker::RawBlock() {
    return FBlock(static_cast<CDeviceECUTItem*>(::operator new(sizeof(CDeviceECUTItem) * kBlockSlots)));
}

void CDeviceECUTracker::MakeBlock(CDeviceECUTItem* raw) const {
    for (uint32_t i = 0; i < kBlockSlots; ++i)
        new (&raw[i]) CDeviceECUTItem();
    for (uint32_t i = 0; i < kBlockSlots; ++i)
        raw[i].m_owner = m_home.get();
}

CDeviceECUTracker::FBlock CDeviceECUTracker::NewBlock() const {
    FBlock block = RawBlock();
    MakeBlock(block.get());
    return block;
}

int CDeviceECUTracker::AppendBlocks(std::vector<FBlock>& blocks, int records, bool ascending,
                                    const CRecordExtremes& run, CRecordExtremes* listed) {
    const uint32_t total = uint32_t(m_blocks.size()) * kBlockSlots;
    // Slots of the last block not handed out yet stay for later records; the blocks follow.
    for (uint32_t s = m_slotsUsed; s < total; ++s)
        m_free.push_back(s);
    const uint32_t base = total;
    for (FBlock& b : blocks)
        m_blocks.push_back(std::move(b));
    blocks.clear();
    m_slotsUsed = uint32_t(m_blocks.size()) * kBlockSlots;
    const uint32_t end = base + uint32_t(std::max(records, 0));
    for (uint32_t s = end; s < m_slotsUsed; ++s) {
        Slot(s)->m_owner = nullptr;
        m_free.push_back(s);
    }
    if (records <= 0)
        return 0;
    if (m_descending && ascending && (Count() == 0 || Slot(base)->counter > First()->counter)) {
        // In order and newer than all: the run goes in at the head, oldest first.
        for (uint32_t s = base; s < end; ++s)
            m_order.push_front(s);
        m_cursor = 0;
        ++m_revision;
        m_unsaved = true;
        if (!run.Empty()) {
            UpdateMaxima(run.Lowest(), true);
            UpdateMaxima(run.Highest(), true);
        }
        if (listed)
            listed->Merge(run);
        return records;
    }
    int taken = 0;
    for (uint32_t s = base; s < end; ++s) {
        CDeviceECUTItem* r = Slot(s);
        const SPlace place = Locate(r->counter);
        if (m_descending ? place.listed : FindFromTail(r->counter) != nullptr) {
            if (refused_duplicates < UINT8_MAX)
                ++refused_duplicates;
            r->m_owner = nullptr;
            m_free.push_back(s);
            continue;
        }
        ListAt(place.index, s);
        UpdateMaxima(*r, true);
        if (listed)
            listed->Add(*r);
        ++taken;
    }
    return taken;
}

int CDeviceECUTracker::InsertAt(int index, const CDeviceECUTItem& values) {
    if (m_descending) {
        const int32_t c = values.counter;
        const CDeviceECUTItem* newer = index > 0 ? Slot(m_order[size_t(index - 1)]) : nullptr;
        const CDeviceECUTItem* older = index < Count() ? Slot(m_order[size_t(index)]) : nullptr;
        if ((newer && newer->counter <= c) || (older && older->counter >= c))
            m_descending = false;
    }
    ListAt(index, NewSlot(values));
    return index;
}

void CDeviceECUTracker::ListAt(int index, uint32_t slot) {
    if (m_descending) {
        const int32_t c = Slot(slot)->counter;
        const CDeviceECUTItem* newer = index > 0 ? Slot(m_order[size_t(index - 1)]) : nullptr;
        const CDeviceECUTItem* older = index < Count() ? Slot(m_order[size_t(index)]) : nullptr;
        if ((newer && newer->counter <= c) || (older && older->counter >= c))
            m_descending = false;
    }
    if (index == 0)
        m_order.push_front(slot);
    else if (index == Count())
        m_order.push_back(slot);
    else
        m_order.insert(m_order.begin() + index, slot);
    m_cursor = index;
    ++m_revision;
    m_unsaved = true;
}

bool CDeviceECUTracker::Unlink(CDeviceECUTItem* record) {
    const int i = IndexOf(record);
    if (i < 0)
        return false;
    m_free.push_back(m_order[size_t(i)]);
    m_order.erase(m_order.begin() + i);
    record->m_owner = nullptr;
    m_cursor = -1;
    ++m_revision;
    return true;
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

void CDeviceECUTracker::BackFill(int index) {
    CDeviceECUTItem* added = At(index);
    const int own = added->subtype & 3;
    const int count = Count();
    // A late record hands its values to the newer ones that have not had their own since.
    for (int i = index - 1, n = 0; i >= 0 && n < kBackFillReach; --i, ++n) {
        CDeviceECUTItem* newer = At(i);
        if (newer->subtype == own)
            break;
        newer->CopySubtypeFields(*added, own);
    }
    // Every record, late or newest, takes the other subtypes' values from the records just
    // before it; the nearest carrier of a subtype wins. A late record that took nothing here
    // would keep zeros where a record had in order holds its neighbours' values, and a dump
    // whose lost answers came back out of order would not read as the same log.
    bool taken[4] = {false, false, false, false};
    taken[own] = true;
    for (int i = index + 1, n = 0; i < count && n < kBackFillReach; ++i, ++n) {
        const CDeviceECUTItem* older = At(i);
        if (older->subtype == own)
            break;
        const int theirs = older->subtype & 3;
        if (!taken[theirs]) {
            added->CopySubtypeFields(*older, theirs);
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
    highest_counter = std::max(highest_counter, header.counter);
    last_counter = header.counter;
    if (header.empty)
        return false;
    // One look-up finds both a duplicate and the place (the plain walk needs its own search
    // for the duplicate nearest the tail).
    const SPlace place = Locate(decoded.counter);
    if (m_descending ? place.listed : FindFromTail(decoded.counter) != nullptr)
        return false;
    if (header.voltageFlag >= 0)
        voltage_scale_flag = uint8_t(header.voltageFlag);

    const int index = InsertAt(place.index, decoded);
    UpdateMaxima(*At(index), false);
    if (format != 1)
        BackFill(index);
    return true;
}

bool CDeviceECUTracker::AddRecordCopy(const CDeviceECUTItem& record, bool atFront) {
    if (atFront) {
        UpdateMaxima(*At(InsertAt(0, record)), true);
        return true;
    }
    const SPlace place = Locate(record.counter);
    if (!(m_descending ? place.listed : FindFromTail(record.counter) != nullptr)) {
        UpdateMaxima(*At(InsertAt(place.index, record)), true);
        return true;
    }
    if (refused_duplicates < UINT8_MAX)
        ++refused_duplicates;
    return refused_duplicates <= kTolerableDuplicates;
}
