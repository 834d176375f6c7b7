/*
 * Keeps in-process HID devices in a list and lets a host open them and exchange reports with them.
 * Plug adds an entry, Open ties it to a new handle, and a transfer goes from handle to entry to
 * the device's handler. One lock guards the list, the handle table and the entries' flags; a
 * second lock in each entry serialises its handler calls. List and handle table share ownership,
 * so an unplugged entry lives on until its handle is closed.
 */
#include "links/FakeHidBackend.h"

#include "links/DongleReport.h"

std::string CFakeHidBackend::Plug(std::shared_ptr<CFakeHidDevice> device, uint16_t vendorId,
                                  uint16_t productId, int inputReportLength, int outputReportLength) {
    auto e = std::make_shared<Entry>();
    e->device = std::move(device);
    e->info.vendorId = vendorId;
    e->info.productId = productId;
    e->info.inputReportLength = inputReportLength;
    e->info.outputReportLength = outputReportLength;
    std::lock_guard<std::mutex> g(m_lock);
    // The counter only goes up, so a device plugged in again gets a new path and an old path
    // cannot reach it.
    e->info.path = "fakehid:" + std::to_string(m_nextPath++);
    m_entries.push_back(e);
    return e->info.path;
}

std::string CFakeHidBackend::PlugDongle(std::shared_ptr<CFakeHidDevice> device) {
    return Plug(std::move(device), CDongleReport::kVendorId, CDongleReport::kProductId,
                CDongleReport::kInputReportLength, CDongleReport::kOutputReportLength);
}

bool CFakeHidBackend::Unplug(const std::string& path) {
    std::lock_guard<std::mutex> g(m_lock);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        // An open handle still refers to the entry after the erase; the cleared flag is what makes
        // its transfers fail.
        if ((*it)->info.path == path) {
            (*it)->plugged = false;
            m_entries.erase(it);
            return true;
        }
    }
    return false;
}

// Callers hold m_lock. Unplugged devices are no longer in the list, so IsOpen reports false for
// them even while a handle remains.
std::shared_ptr<CFakeHidBackend::Entry> CFakeHidBackend::Find(const std::string& path) const {
    for (const auto& e : m_entries)
        if (e->info.path == path)
            return e;
    return nullptr;
}

std::shared_ptr<CFakeHidBackend::Entry> CFakeHidBackend::ForHandle(Handle handle) const {
    auto it = m_handles.find(handle);
    return it == m_handles.end() ? nullptr : it->second;
}

void CFakeHidBackend::FailOutputReports(const std::string& path, int count) {
    std::lock_guard<std::mutex> g(m_lock);
    if (auto e = Find(path))
        e->failOutputs = count;
}

void CFakeHidBackend::FailInputReports(const std::string& path, int count) {
    std::lock_guard<std::mutex> g(m_lock);
    if (auto e = Find(path))
        e->failInputs = count;
}

void CFakeHidBackend::RefuseOpen(const std::string& path, bool refuse) {
    std::lock_guard<std::mutex> g(m_lock);
    if (auto e = Find(path))
        e->refuseOpen = refuse;
}

bool CFakeHidBackend::IsOpen(const std::string& path) const {
    std::lock_guard<std::mutex> g(m_lock);
    auto e = Find(path);
    return e && e->open;
}

std::vector<std::string> CFakeHidBackend::Paths() const {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<std::string> out;
    for (const auto& e : m_entries)
        out.push_back(e->info.path);
    return out;
}

std::vector<SHidDeviceInfo> CFakeHidBackend::Enumerate(uint16_t vendorId, uint16_t productId) {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<SHidDeviceInfo> out;
    for (const auto& e : m_entries) {
        if ((vendorId == 0 || e->info.vendorId == vendorId) &&
            (productId == 0 || e->info.productId == productId))
            out.push_back(e->info);
    }
    return out;
}

CHidBackend::Handle CFakeHidBackend::Open(const std::string& path) {
    std::lock_guard<std::mutex> g(m_lock);
    auto e = Find(path);
    if (!e || e->open || e->refuseOpen)
        return kInvalidHandle;
    e->open = true;
    // Handles start at 1 and so differ from kInvalidHandle, which is 0.
    const Handle h = m_nextHandle++;
    m_handles[h] = e;
    return h;
}

// Call with m_lock held, since it changes the budget. A budget of 2 fails two transfers and lets
// the third through; a negative one is not counted down.
bool CFakeHidBackend::TakeFailure(int& budget) {
    if (budget < 0)
        return true;
    if (budget > 0) {
        --budget;
        return true;
    }
    return false;
}

bool CFakeHidBackend::WriteOutputReport(Handle handle, const uint8_t* report, size_t length) {
    std::shared_ptr<Entry> e;
    {
        std::lock_guard<std::mutex> g(m_lock);
        e = ForHandle(handle);
        // TakeFailure comes last so that a transfer on a dead handle uses up no injected failure.
        if (!e || !e->plugged || TakeFailure(e->failOutputs))
            return false;
    }
    // m_lock is free by now, so the handler can call Plug or Unplug without deadlock. The local
    // pointer keeps the entry alive if it is unplugged and closed meanwhile. A handler must not
    // start a transfer on its own device, as this lock is not recursive.
    std::lock_guard<std::mutex> call(e->callLock);
    return e->device && e->device->OnOutputReport(report, length);
}

bool CFakeHidBackend::GetInputReport(Handle handle, uint8_t* report, size_t length) {
    std::shared_ptr<Entry> e;
    {
        std::lock_guard<std::mutex> g(m_lock);
        e = ForHandle(handle);
        if (!e || !e->plugged || TakeFailure(e->failInputs))
            return false;
    }
    std::lock_guard<std::mutex> call(e->callLock);
    return e->device && e->device->OnGetInputReport(report, length);
}

void CFakeHidBackend::Close(Handle handle) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_handles.find(handle);
    if (it == m_handles.end())
        return;
    it->second->open = false;
    m_handles.erase(it);
}
