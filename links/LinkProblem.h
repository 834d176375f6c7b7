#pragma once
#include <mutex>
#include <string>

// Why a link's device node could not be opened, as a text for the user: the node and the
// reason, and for a refused access where to find the udev rules. The link's thread sets and
// clears it; any thread reads a copy.
class CLinkProblem {
  public:
    // "NODE: permission denied ..." for EACCES and EPERM, "NODE: <system message>" otherwise.
    static std::string OpenFailure(const std::string& node, int errorNumber);

    void Set(std::string text);
    void Clear() { Set({}); }
    std::string Text() const;

  private:
    mutable std::mutex m_lock;
    std::string m_text;
};
