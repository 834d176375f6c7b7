/*
 * Lets a test decide what the link under test receives: the test thread sets a ready word, data
 * and a status script, then the link's transfers arrive through the two overridden callbacks. One
 * mutex guards all of the state, because the callbacks run on the threads of the link and its
 * users while the test looks on. For the same reason the getters return copies.
 */
#pragma once
#include "links/DongleReport.h"
#include "links/FakeHidBackend.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace linktest {

// A small scripted dongle: answers the ready word it is given, records every output report,
// and answers status fetches from a script (then with a default status).
class CScriptedDongle : public CFakeHidDevice {
  public:
    // Outside 0 to 255, so it cannot collide with a status byte.
    static constexpr int kFailTransfer = -1; // script entry: the status fetch itself fails

    bool OnOutputReport(const uint8_t* report, size_t length) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_outputs.emplace_back(report, report + length);
        return true;
    }

    bool OnGetInputReport(uint8_t* report, size_t length) override {
        std::lock_guard<std::mutex> g(m_lock);
        if (report[0] == CDongleReport::kReadyReportId) {
            ++m_readyPolls;
            // High byte first: 0x0201 goes out as 02 01, and the first byte overwrites the report
            // id that selected this branch.
            report[0] = static_cast<uint8_t>(m_readyWord >> 8);
            report[1] = static_cast<uint8_t>(m_readyWord & 0xFF);
            return true;
        }
        if (report[0] != CDongleReport::kAnswerReportId)
            return false;
        // Counted before the script is read, so a fetch that is made to fail counts too.
        ++m_answerFetches;
        int status = m_defaultStatus;
        if (!m_script.empty()) {
            status = m_script.front();
            m_script.pop_front();
        }
        if (status == kFailTransfer)
            return false;
        CDongleReport::BuildAnswer(static_cast<uint8_t>(status), m_data, sizeof m_data, report, length);
        return true;
    }

    void SetReadyWord(uint16_t w) {
        std::lock_guard<std::mutex> g(m_lock);
        m_readyWord = w;
    }
    void Script(std::deque<int> statuses, int defaultStatus = CDongleReport::kStatusDone) {
        std::lock_guard<std::mutex> g(m_lock);
        m_script = std::move(statuses);
        m_defaultStatus = defaultStatus;
        // The counts start afresh with each script; data, ready word and ready polls carry on.
        m_answerFetches = 0;
        m_outputs.clear();
    }
    void SetData(const std::vector<uint8_t>& d) {
        std::lock_guard<std::mutex> g(m_lock);
        // Cleared first so that shorter data leaves no old bytes behind it; longer data is cut to
        // 32.
        std::memset(m_data, 0, sizeof m_data);
        std::memcpy(m_data, d.data(), d.size() < sizeof m_data ? d.size() : sizeof m_data);
    }
    std::vector<std::vector<uint8_t>> Outputs() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_outputs;
    }
    int AnswerFetches() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_answerFetches;
    }
    int ReadyPolls() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_readyPolls;
    }

  private:
    mutable std::mutex m_lock;
    uint16_t m_readyWord = 0x0100;
    std::deque<int> m_script;
    int m_defaultStatus = CDongleReport::kStatusDone;
    uint8_t m_data[32]{};
    std::vector<std::vector<uint8_t>> m_outputs;
    int m_answerFetches = 0;
    int m_readyPolls = 0;
};

} // namespace linktest
