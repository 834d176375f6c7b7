/*
 * Reaches HID devices through hidapi and gives callers number handles in place of its pointers.
 * Enumerate adds report lengths to what hidapi lists, by reading and parsing each device's
 * descriptor. Open stores the device under a new handle, the transfers look it up, and Close
 * removes it. A process-wide lock covers library start, enumeration and opening, while a lock in
 * each backend guards its own handle table.
 */
#include "links/HidapiBackend.h"
#include "links/LinkProblem.h"

#include "links/DongleReport.h"
#include "links/HidReportDescriptor.h"

#include <hidapi/hidapi.h>

#include <fcntl.h>

#include <cerrno>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace {
// hidapi keeps process-wide state (its init flag, the last global error): initialise it once,
// never tear it down while another backend may use it, and enumerate/open one at a time.
std::mutex& LibraryLock() {
    static std::mutex lock;
    return lock;
}
bool InitialiseLibrary() {
    // The static runs hid_init once and keeps the result, so a failure lasts for the whole
    // process: Enumerate then returns nothing and Open fails.
    static const bool ok = hid_init() == 0;
    return ok;
}
} // namespace

CHidapiBackend::CHidapiBackend() {
    std::lock_guard<std::mutex> g(LibraryLock());
    m_initialised = InitialiseLibrary();
}

CHidapiBackend::~CHidapiBackend() {
    std::lock_guard<std::mutex> g(m_lock);
    // Closes whatever callers left open; no other thread may still be using a handle at this
    // point.
    for (auto& [h, dev] : m_devices)
        hid_close(static_cast<hid_device*>(dev));
    m_devices.clear();
}

std::vector<uint8_t> CHidapiBackend::ReadReportDescriptor(const std::string& path) {
    // "/dev/hidraw3" -> "/sys/class/hidraw/hidraw3/device/report_descriptor"
    const size_t slash = path.find_last_of('/');
    const std::string node = slash == std::string::npos ? path : path.substr(slash + 1);
    if (node.rfind("hidraw", 0) == 0) {
        // Reading from sysfs avoids opening the device node, which this user may not be allowed to
        // do. A missing or empty file falls through to the ioctl.
        std::ifstream f("/sys/class/hidraw/" + node + "/device/report_descriptor", std::ios::binary);
        if (f) {
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            if (!bytes.empty())
                return bytes;
        }
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    std::vector<uint8_t> out;
    int size = 0;
    hidraw_report_descriptor desc{};
    // The size is checked against the fixed array in desc before it is used as a copy length.
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) == 0 && size > 0 && size <= HID_MAX_DESCRIPTOR_SIZE) {
        // The kernel reads this field to know how many bytes to copy, so it must be set before
        // HIDIOCGRDESC.
        desc.size = static_cast<uint32_t>(size);
        if (::ioctl(fd, HIDIOCGRDESC, &desc) == 0)
            out.assign(desc.value, desc.value + size);
    }
    ::close(fd);
    return out;
}

std::vector<SHidDeviceInfo> CHidapiBackend::Enumerate(uint16_t vendorId, uint16_t productId) {
    std::vector<SHidDeviceInfo> out;
    if (!m_initialised)
        return out;
    std::lock_guard<std::mutex> g(LibraryLock());
    hid_device_info* list = hid_enumerate(vendorId, productId);
    for (hid_device_info* d = list; d; d = d->next) {
        SHidDeviceInfo info;
        info.path = d->path ? d->path : "";
        info.vendorId = d->vendor_id;
        info.productId = d->product_id;
        const std::vector<uint8_t> desc = ReadReportDescriptor(info.path);
        // Parse sets both lengths to 0 before it starts and leaves them so on failure, which means
        // "unknown" for devices other than the dongle.
        if (desc.empty() || !CHidReportDescriptor::Parse(desc.data(), desc.size(), info.inputReportLength,
                                                         info.outputReportLength)) {
            // No descriptor to be had: only the dongle's own lengths are known.
            if (info.vendorId == CDongleReport::kVendorId && info.productId == CDongleReport::kProductId) {
                info.inputReportLength = CDongleReport::kInputReportLength;
                info.outputReportLength = CDongleReport::kOutputReportLength;
            }
        }
        out.push_back(info);
    }
    hid_free_enumeration(list);
    return out;
}

CHidBackend::Handle CHidapiBackend::Open(const std::string& path) {
    if (!m_initialised)
        return kInvalidHandle;
    hid_device* dev = nullptr;
    {
        // This lock is released before m_lock is taken, so a slow open does not hold up transfers
        // that need the handle table.
        std::lock_guard<std::mutex> g(LibraryLock());
        dev = hid_open_path(path.c_str());
    }
    if (!dev)
        return kInvalidHandle;
    std::lock_guard<std::mutex> g(m_lock);
    const Handle h = m_nextHandle++;
    m_devices[h] = dev;
    return h;
}

std::string CHidapiBackend::OpenFailure(const std::string& path) {
    // Asks for read and write access, as a real open needs both. If this succeeds, the system has
    // no reason to offer and the text can only suggest that the device is busy.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return CLinkProblem::OpenFailure(path, errno);
    ::close(fd);
    return path + ": cannot be opened (busy?)";
}

void* CHidapiBackend::Lookup(Handle handle) {
    // The lock covers the lookup only. The caller uses the pointer afterwards, so a handle must
    // not be closed during a transfer on it.
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_devices.find(handle);
    return it == m_devices.end() ? nullptr : it->second;
}

bool CHidapiBackend::WriteOutputReport(Handle handle, const uint8_t* report, size_t length) {
    auto* dev = static_cast<hid_device*>(Lookup(handle));
    return dev && hid_write(dev, report, length) >= 0;
}

bool CHidapiBackend::GetInputReport(Handle handle, uint8_t* report, size_t length) {
    auto* dev = static_cast<hid_device*>(Lookup(handle));
    return dev && hid_get_input_report(dev, report, length) >= 0;
}

void CHidapiBackend::Close(Handle handle) {
    hid_device* dev = nullptr;
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_devices.find(handle);
        if (it == m_devices.end())
            return;
        dev = static_cast<hid_device*>(it->second);
        // Once the handle is out of the table no new lookup can find it, and hid_close can run
        // without holding up other handles.
        m_devices.erase(it);
    }
    hid_close(dev);
}
