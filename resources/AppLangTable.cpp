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
    {kTextUnsavedTitle, "未保存的飞行记录", "Unsaved flight log"},
    {kTextUnsavedQuestion, "先保存飞行记录吗?\n%d 条记录尚未保存到文件。",
     "Save the flight log first?\n%d records are not saved to a file."},
    {kTextUnsavedSave, "保存", "Save"},
    {kTextUnsavedDiscard, "不保存", "Discard"},
    {kTextUnsavedCancel, "取消", "Cancel"},
    {kTextDownloadPaused, "下载已暂停: 引擎正在运行; 引擎停止后继续",
     "download paused: the engine is running; it resumes when the engine stops"},
    {kTextLoadFailed, "加载失败: %s", "Load failed: %s"},
    {kTextBenchEngineRunning, "引擎运行中: 台架测试不可用", "engine running: bench tests are not available"},
    {kTextBenchTestElsewhere, "控制器上正在进行一项并非本页启动的测试",
     "a test that this page did not start runs on the controller"},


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
