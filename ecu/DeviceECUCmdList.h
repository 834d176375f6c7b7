#pragma once
#include <cstdint>

#include "ecu/DeviceECUCmdMode.h"
#include "runtime/MList.h"

// Staged parameter commands, highest priority first; a new node goes before the existing
// nodes of equal priority. Nodes are found by command id. Not locked: only the thread that
// stages and commits parameters uses it.
class CDeviceECUCmdList : public CMList {
  public:
    int Match(CMNode* node, const void* key) override; // key: const uint8_t* command id
    int Compare(CMNode* inList, CMNode* newNode) override;

    CDeviceECUCmdMode* Find(uint8_t command);
    // Replaces the payload of a staged command with this id, else inserts a new node.
    void Stage(uint8_t priority, uint8_t command, const uint8_t* payload, int count);
    // Removes the staged command with this id; false when none was staged.
    bool Remove(uint8_t command);
    CDeviceECUCmdMode* Head() const { return static_cast<CDeviceECUCmdMode*>(First()); }
};
