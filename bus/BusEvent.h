#pragma once

// Event codes the bus reports through CDeviceBase::RaiseEvent, and the callback that receives
// them. The ECU client raises its own codes from 301 on through the same path.
//
// | Code | Value                           | Raised when                                        |
// |------|---------------------------------|----------------------------------------------------|
// | 0    | 1 = link up, 0 = link down      | a link's report is accepted (link threads)         |
// | 1    | 1 = device present, 0 = lost    | the device appears or goes away; the upgrade also  |
// |      |                                 | raises 1 after entering and after leaving the loader|
// | 3    | 0                               | the firmware upgrade starts                        |
// | 4    | 1 = success, 0 = failure        | the firmware upgrade has ended                     |
// | 5    | percent done (may exceed 100 on | after each block (plain) or page (paged) upgrade   |
// |      | the last block; consumers clamp)|                                                    |
// | 6    | 1                               | the device's 'A' flag changed (either way)         |
namespace BusEvent {
constexpr int kLink = 0;
constexpr int kDevice = 1;
constexpr int kUpgradeStart = 3;
constexpr int kUpgradeEnd = 4;
constexpr int kUpgradeProgress = 5;
constexpr int kAFlag = 6;
} // namespace BusEvent

// An event callback: (event code, event value, the context registered with it). The bus
// ignores what per-device-type callbacks return and hands back the main callback's result.
using DeviceEventFn = int (*)(int code, int value, void* context);
