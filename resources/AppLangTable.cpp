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


    // Unsaved logs, the bench page and the demo.


    // Captions, units and texts in both languages.


    // Set-up, help and messages.


    // Snapshot checks, secrets and counted rows.


    // Log analysis.
    {kTextEventEnded, "%s 结束", "%s ended"},
    {kTextFit, "适配", "Fit"},
    {kTextEvents, "事件", "Events"},
    {kTextCompare, "对比...", "Compare..."},
    {kTextClearCompare, "清除对比", "Clear comparison"},
    {kTextStatsRecords, "记录: %d", "Records: %d"},
    {kTextStatsMin, "最小", "min"},
    {kTextStatsMax, "最大", "max"},
    {kTextStatsMean, "平均", "mean"},
    {kTextStatsStates, "各状态时间:", "Time in each state:"},
    {kTextCopyStatistics, "复制统计", "Copy statistics"},
    {kTextCompareTitle, "对比: %s", "Comparison: %s"},
    {kTextCompareDiff, "差", "diff"},
    {kTextCannotLoad, "无法加载 %1: %2", "Cannot load %1: %2"},
    {kTextEventColumn, "事件", "Event"},
    {kTextCompareShift, "对比偏移 %d 条记录", "comparison shifted by %d records"},
    {kTextStatsChannel, "通道", "Channel"},


    // Live recording and exports.


    // Automatic snapshots and history.


    // Menus, shortcuts, tooltips and palettes.


    // Flight reports.
};
} // namespace

const std::span<const SLangEntry> kAppLangTable(kEntries);
