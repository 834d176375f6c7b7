#include "resources/AppLangTable.h"

namespace {
const SLangEntry kEntries[] = {
    {kTextDegreeCelsius, "\xE2\x84\x83", "\xE2\x84\x83"},
    {kTextNoController, "无控制器", "No controller"},
    {kTextStatusLink, "连接: %s", "Link: %s"},
    {kTextStatusController, "控制器: %s", "Controller: %s"},
    {kTextStatusNoLink, "无连接: %s", "No link: %s"},
    {kTextLinkDongle, "USB连接器", "USB dongle"},
    {kTextLinkSerialPort, "串口 %s", "serial %s"},
    {kTextLinkSerialSearch, "串口适配器", "serial adapter"},
    {kTextLinkTcp, "TCP %s:%d", "TCP %s:%d"},
    {kTextNoAnswerOn, "%s 均无应答", "nothing answers on %s"},
    {kTextControllerNoAnswer, "无应答", "no answer"},
    {kTextCloseTitle, "退出", "Quit"},
    {kTextCloseQuestion, "以下操作仍在进行:\n%s\n退出将停止它们并释放控制。确定退出吗?",
     "Still running:\n%s\nQuitting stops them and releases control. Quit now?"},
    {kTextActivityEngineControl, "PC控制引擎", "PC engine control"},
    {kTextActivityBenchTest, "台架测试", "Bench test"},
    {kTextActivityPumpDrive, "油泵驱动", "Pump drive"},
    {kTextNotANumber, "%1: \"%2\" 不是数字", "%1: \"%2\" is not a number"},
    {kTextOutOfRange, "%1: %2 超出范围 %3", "%1: %2 is outside the range %3"},
    {kTextLinkOff, "未启用任何连接", "no link enabled"},
    {kTextActivityBatchTest, "批量测试", "Batch test"},
    {kTextDownloadInterrupted, " (下载中断)", " (interrupted)"},


    // Downloads, lossy links and partial logs.


    // Engine control and firmware upgrade safety.
    {kTextFwDirectory, "%1 是文件夹，不是固件文件", "%1 is a directory, not a firmware image"},
    {kTextFwNotRegular, "%1 不是普通文件", "%1 is not a regular file"},
    {kTextFwEmpty, "%1 是空文件", "%1 is empty"},
    {kTextFwTooLarge, "%1 有 %2 字节，引导程序最多接受 %3 字节",
     "%1 holds %2 bytes; a boot loader takes at most %3"},
    {kTextFwFlightLog, "%1 是飞行记录文件（版本 %2），不是固件文件",
     "%1 is a flight-log file (version %2), not a firmware image"},
    {kTextFwText, "%1 是文本文件，不是固件文件", "%1 is a text file, not a firmware image"},
    {kTextFwTooShort, "%1 只有 %2 字节，不足一个引导程序数据块（%3 字节）",
     "%1 holds %2 bytes, less than one loader block of %3"},
    {kTextFwCannotRead, "无法读取 %1: %2", "cannot read %1: %2"},
    {kTextFwEngineRunning, "发动机正在启动或运行，不能升级固件：请先停车。",
     "The engine is starting or running; its firmware cannot be replaced now: stop the engine first."},
    {kTextFwQuestion, "将 %3（%4 字节）写入 %1（%2）？\n其固件将被替换。",
     "Write %3 (%4 bytes) to the %1 (%2)?\nIts firmware is replaced."},
    {kTextFwLinkLost, "连接在进度 %1 时中断", "the link was lost at %1"},
    {kTextFwEraseCode, "引导程序拒绝了擦除码", "the boot loader refused the erase code"},
    {kTextFwInterrupted, "升级在进度 %1 时中断", "interrupted at %1"},
    {kTextFwNotTaken, "引导程序未接受固件（进度 %1）", "the boot loader did not take the image (at %1)"},
    {kTextFwInLoader, "设备仍在引导程序中，等待固件：再次进行同一升级即可完成。",
     "The device stays in its boot loader, waiting for an image: run the same upgrade again to finish it."},
    {kTextLoaderWaiting, "引导程序: 等待固件", "boot loader: waiting for an image"},
    {kTextFwStayedInLoader, "固件已写入，但设备仍停留在引导程序中",
     "the image was written but the device stayed in its boot loader"},
    {kTextFwNotUpgradeable, "此设备不能升级", "this device cannot be upgraded"},
    {kTextFwNoLoader, "设备未进入引导程序", "the device did not switch to its boot loader"},


    // Unsaved logs, the bench page and the demo.


    // Captions, units and texts in both languages.


    // Set-up, help and messages.


    // Snapshot checks, secrets and counted rows.


    // Log analysis.


    // Live recording and exports.


    // Automatic snapshots and history.


    // Menus, shortcuts, tooltips and palettes.


    // Flight reports.
};
} // namespace

const std::span<const SLangEntry> kAppLangTable(kEntries);
