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


    // Live recording and exports.
    {kTextExportLog, "导出...", "Export..."},
    {kTextExported, "已导出 %1 条记录到 %2", "Exported %1 records to %2"},
    {kTextRecordStart, "录制", "Record"},
    {kTextRecordStop, "停止录制", "Stop recording"},
    {kTextRecordRunning, "录制 %1: %2, %3", "Recording %1: %2, %3"},
    {kTextRecordStopped, "录制已停止: %1", "Recording stopped: %1"},
    {kTextRecordDone, "已录制 %1 个状态到 %2", "Recorded %1 passes into %2"},


    // Automatic snapshots and history.
    {kTextHistoryButton, "历史...", "History..."},
    {kTextSnapshotFailed, "写入前无法保存当前参数: %1\n仍然写入吗?", "The settings could not be kept before the write: %1\nWrite anyway?"},
    {kTextHistoryTitle, "参数历史", "Parameter history"},
    {kTextHistoryRestore, "恢复", "Restore"},
    {kTextHistoryClose, "关闭", "Close"},
    {kTextHistoryColumnId, "编号", "Id"},
    {kTextHistoryColumnName, "参数", "Parameter"},
    {kTextHistoryColumnSnapshot, "快照", "Snapshot"},
    {kTextHistoryColumnController, "控制器", "Controller"},
    {kTextHistoryNoDifference, "控制器的参数与此快照一致", "The controller holds this snapshot's values"},
    {kTextHistoryRestored, "已恢复 %1 个参数", "%1 values restored"},
    {kTextHistorySkipped, "跳过 %1: %2", "Skipped %1: %2"},
    {kTextHistoryEmpty, "尚无保存的快照", "No snapshots kept yet"},
    {kTextHistoryUpgradeChanged, "升级改变了 %1 个参数", "The upgrade changed %1 settings"},
    {kTextCauseChange, "修改参数前", "before a change"},
    {kTextCauseRestore, "恢复参数前", "before a restore"},
    {kTextCauseUpgrade, "固件升级前", "before an upgrade"},
    {kTextCauseCalibration, "校准前", "before a calibration"},
    {kTextHistoryRestoreFailed, "控制器未接受参数", "The controller did not take the parameters"},


    // Menus, shortcuts, tooltips and palettes.


    // Flight reports.
};
} // namespace

const std::span<const SLangEntry> kAppLangTable(kEntries);
