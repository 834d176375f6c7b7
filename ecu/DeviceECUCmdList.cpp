/*
 * Stage holds one node per command id: staging an id again rewrites its payload in place, so the
 * node keeps its first priority and position.
 */
#include "ecu/DeviceECUCmdList.h"

int CDeviceECUCmdList::Match(CMNode* node, const void* key) {
    // A null node or key counts as no match.
    if (!node || !key)
        return 1;
    return static_cast<CDeviceECUCmdMode*>(node)->command == *static_cast<const uint8_t*>(key) ? 0 : 1;
}

// With 5 already listed, a new 5 gives 0 and goes before it, while a new 3 gives -1 and moves on.
int CDeviceECUCmdList::Compare(CMNode* inList, CMNode* newNode) {
    const auto* a = static_cast<CDeviceECUCmdMode*>(inList);
    const auto* b = static_cast<CDeviceECUCmdMode*>(newNode);
    // Higher priority first; a new node goes before existing nodes of equal priority.
    return a->priority > b->priority ? -1 : 0;
}

CDeviceECUCmdMode* CDeviceECUCmdList::Find(uint8_t command) {
    return static_cast<CDeviceECUCmdMode*>(FindFromTail(&command));
}

void CDeviceECUCmdList::Stage(uint8_t priority, uint8_t command, const uint8_t* payload, int count) {
    if (CDeviceECUCmdMode* node = Find(command)) {
        node->SetPayload(payload, count);
        return;
    }
    InsertSorted(new CDeviceECUCmdMode(priority, command, payload, count));
}

bool CDeviceECUCmdList::Remove(uint8_t command) {
    CDeviceECUCmdMode* node = Find(command);
    return node ? Unlink(node, true) : false;
}
