/*
 * Words the reason for a failed open and holds the latest text given to Set, under a lock so that
 * threads can share it.
 */
#include "links/LinkProblem.h"

#include <cerrno>
#include <cstring>

std::string CLinkProblem::OpenFailure(const std::string& node, int errorNumber) {
    if (errorNumber == EACCES || errorNumber == EPERM)
        return node + ": permission denied (this user may not open the device node; install the udev rules "
                      "described under \"Running against real hardware\" in the README)";
    return node + ": " + std::strerror(errorNumber);
}

void CLinkProblem::Set(std::string text) {
    std::lock_guard<std::mutex> g(m_lock);
    m_text = std::move(text);
}

std::string CLinkProblem::Text() const {
    std::lock_guard<std::mutex> g(m_lock);
    // The copy is made before the lock is released.
    return m_text;
}
