#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ecu/DeviceECUCmdList.h"
#include "ecu/ECUPageMask.h"
#include "ecu/ECUParams.h"

// The engine parameter set of the ECU client with its staged changes: decoding of what the
// controller reports (both generations), parameter texts and selector values for the
// dialogs, setters with their clamps and encodings, the staged command list of the paged
// format and the patched device images of the flat format.
//
// Threading: none of its own. The owner (CDeviceECU) decodes on its status thread and calls
// the setters and the frame builder on the user-interface thread, and publishes copies of the
// parameter set under its own lock. Not thread-safe.
class CECUParameters {
  public:
    // Immediate frames of the flat format (parameters 56 and 91): the owner writes them to
    // register 2 and then pauses 50 ms.
    using ImmediateSink = std::function<void(const uint8_t* frame, int length)>;

    static constexpr int kFrameSize = 32;

    CECUParameters() = default;

    SECUParams& Params() { return m_params; }
    const SECUParams& Params() const { return m_params; }
    CDeviceECUCmdList& Commands() { return m_commands; }
    const CDeviceECUCmdList& Commands() const { return m_commands; }
    bool IsPaged() const { return m_params.paged != 0; }

    // Start values; clears the paged-format flag and keeps the flat version and the staged list.
    void Reset();
    void SetImmediateSink(ImmediateSink sink) { m_immediate = std::move(sink); }

    // --- decoding (ReadParameters) ---
    // First register-2 reply after the dirty flag: sets the paged-format flag on a paged header.
    // Then (paged) takes it as the first page: returns true when the page set is complete; or
    // (flat) decodes it as image 1 when byte 0 is a flat version and returns true.
    bool DecodeFirstReply(const uint8_t* reply, CECUPageMask& mask);
    // Every further paged reply; true when the page set is complete.
    bool DecodePagedReply(const uint8_t* reply, CECUPageMask& mask);
    void DecodeFlatImage2(const uint8_t* reply);
    void DecodeEngineName(const uint8_t* reply);
    // Flat format: parameter 91 travels in status image B.
    void SetFlatRpmControl(uint8_t on);

    // --- the dialogs' view ---
    // Text (empty for an unknown id), selector value and availability of one parameter; false
    // only for an unknown id. Any out pointer may be null.
    bool GetParameterText(int id, std::string* text, int* selector, int* available) const;
    // Stages one change (paged) or patches the device images (flat); false for an unknown id
    // (valid ids 4..98). Out-of-range values are clamped; unparsable text reads as 0.
    bool SetParameterFromText(int id, std::string_view text, int selector);
    void SetTelemetryProtocol(int selector);
    void SetCanSubProtocol(int selector);

    // --- commit ---
    // Paged format: fills the next command frame from the head of the staged list, removing
    // the nodes it takes; returns the frame length, 0 when nothing was taken.
    int BuildCommandFrame(uint8_t* frame);
    // Flat format: the patched images to write back (registers 2 and 3).
    const uint8_t* FlatImage1() const { return m_params.image1; }
    const uint8_t* FlatImage2() const { return m_params.image2; }

    // Availability of a parameter as GetParameterText reports it.
    bool IsAvailable(int id) const;

    // How SetParameterFromText takes a parameter: its text as a real or a whole number, or
    // only its selector value.
    enum class EInput { real, integer, selector };
    static EInput InputKind(int id);
    // The limits SetParameterFromText clamps to, in the units its text is entered in (for this
    // generation and these capability bits); false for an id that cannot be set (1..3).
    bool GetRange(int id, double& lo, double& hi) const;

    static constexpr uint8_t kTelemetryCommand = 47;

  private:
    struct SRange {
        double lo, hi;
    };
    SRange Range(int id) const;
    double Clamp(int id, double x) const;
    double ToStored(int id, double x) const;
    void SetPaged(int id, double stored);
    void SetFlat(int id, double stored);
    void SendSwitch(int id, long on, uint8_t command, uint8_t onCode, uint8_t offCode);

    SECUParams m_params;
    CDeviceECUCmdList m_commands;
    ImmediateSink m_immediate;
};
