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
    {kTextCalibrateTemp, "校准温度", "Calibrate Temp"},
    {kTextSimulatorOn, "开模拟器", "Simulator On"},
    {kTextSimulatorOff, "关模拟器", "Simulator Off"},
    {kTextLinkLightSerial, "串口:", "Serial"},
    {kTextLinkLightTcp, "TCP:", "TCP"},
    {kTextFuelGroup, "燃油:", "Fuel:"},
    {kTextUsbGroup, "USB：", "USB:"},
    {kTextClearRecords, "清除记录", "Clear Records"},
    {kTextSaveData, "保存数据", "Save Data"},
    {kTextStart, "开始", "Start"},
    {kTextPumpStop, "关闭", "Stop"},
    {kTextNoData, "没有数据！", "No data!"},
    {kTextSaved, "保存成功", "Saved."},
    {kTextPumpChartVoltage, "电压", "VOL"},
    {kTextReport, "输出报告", "Report"},
    {kTextReadoutEgt, "排温:", "EGT:"},
    {kTextReadoutThrust, "推力:", "Thrust:"},
    {kTextMenuStatistics, "统计时间", "Time Between"},
    {kTextMenuSaveSelection, "保存选择区域", "Save Selection"},
    {kTextSelectFile, "选择文件", "Select File"},
    {kTextLogFilter, "飞行记录 (*.csv)", "engine_log (*.csv)"},
    {kTextPasswordTitle, "访问码", "Password"},
    {kTextNoAccessCode, "未设置工程访问码。请在终端运行 jetvane --set-access-code 设置，或设置环境变量 JETVANE_ACCESS_CODE。", "No engineering access code is set. Set one on a terminal with: jetvane --set-access-code (or set JETVANE_ACCESS_CODE for one run)."},
    {kTextFirmwareUpgrade, "固件升级", "Firmware Upgrade"},
    {kTextOpenFile, "打开文件", "Open File"},
    {kTextUpgrade, " 升级", " Upgrade"},
    {kTextRepeatUpgrade, "无限次升级，直到失败", "Repeat until one fails"},
    {kTextUpgradeDone, "升级成功", "Upgrade done"},
    {kTextUpgradeFailed, "升级失败", "Upgrade failed"},
    {kTextFirmwareFilter, "固件 (*.bin)", "firmware (*.bin)"},
    {kTextTcuBatchTest, "TCU批量测试", "TCU Batch Test"},
    {kTextStartBatchTest, "开始批量测试", "Start Batch Test"},
    {kTextStopTest, "停止测试", "Stop Test"},
    {kTextTestStarter, "测试启动电机", "Test Starter"},
    {kTextTestIgnitionValve, "测试电磁阀 - 点火", "Test Valve - Ignition"},
    {kTextTestFuelValve, "测试电磁阀 - 主油路", "Test Valve - Main Fuel"},
    {kTextTestGlowPlug, "测试热火头", "Test Glow Plug"},
    {kTextEcuBatchTest, "ECU批量测试", "ECU Batch Test"},
    {kTextStartAutoTest, "开始自动测试", "Start Auto Test"},
    {kTextCalibrated, "校准完成", "Calibrated"},
    {kTextFieldSupply, "电源电压(mV)", "Supply (mV)"},
    {kTextFieldReceiver, "接收机电压(mV)", "Receiver (mV)"},
    {kTextFieldChannel1, "通道1(us)", "Channel 1 (us)"},
    {kTextFieldChannel2, "通道2(us)", "Channel 2 (us)"},
    {kTextFieldPressure, "气压(Pa)", "Air pressure (Pa)"},
    {kTextFieldTemperature, "温度(℃)", "Temperature (℃)"},
    {kTextFieldPumpTemp, "油泵温度(℃)", "Pump temp. (℃)"},
    {kTextFieldPumpRpm, "油泵转速", "Pump rpm"},
    {kTextFieldTcuVoltage, "TCU电压(mV)", "TCU voltage (mV)"},
    {kTextFieldLogStorage, "记录空间", "Log storage"},
    {kTextSelfTestPump1, "自检油泵1", "Self-test Pump 1"},
    {kTextSelfTestPump2, "自检油泵2", "Self-test Pump 2"},
    {kTextSelfTestStarter, "自检启动电机", "Self-test Starter"},
    {kTextRangeCheck, "范围检查", "Range Check"},
    {kTextRecordPumpReference, "记录油泵参考转速", "Record pump reference rpm"},
    {kTextEnable, "启用", "Enable"},
    {kTextTest, "测试", "Test"},
    {kTextPumpTestVoltage, "油泵测试电压(V):", "Pump test voltage (V):"},
    {kTextReferenceTemp, "参考温度:", "Reference temp.:"},
    {kTextAutoCalibrate, "自动校准温度", "Calibrate temp. automatically"},
    {kTextManualCalibrate, "手动校准", "Calibrate"},
    {kTextGeneratorOn, "开启发电输出", "Generator On"},
    {kTextGeneratorOff, "关闭发电输出", "Generator Off"},
    {kTextFault, "故障", "Fault"},
    {kTextBrushedMotor, "有刷电机", "Brushed motor"},
    {kTextNotSupported, "不支持", "Not supported"},
    {kTextNotConnected, "未连接", "Not connected"},
    {kTextStarterFault, "启动电机故障", "Starter fault"},
    {kTextTickTest, "滴答测试", "Tick Test"},
    {kTextOpenTest, "常开测试", "Hold Open"},
    {kTextBenchNote, "注意：\r\n1. 油泵测试闭环压力设置为0，则关闭油泵压力闭环。\r\n2. 电磁阀测试频率设置为0，则电磁阀常开。", "Note:\r\n1. A loop pressure of 0 in the pump test switches the pump's pressure loop off.\r\n2. A valve test rate of 0 holds the valve open."},
    {kTextMeasure, "测量", "Measured"},
    {kTextPresentCurrent, "当前电流:", "Current:"},
    {kTextPresentRpm, "当前转速:", "Speed:"},
    {kTextPeakCurrent, "最高电流:", "Peak current:"},
    {kTextMean5s, "5秒平均:", "5 s mean:"},
    {kTextFuelPressure, "油压:", "Fuel pressure:"},
    {kTextTimeLeft, "剩余时间:", "Time left:"},
    {kTextPump, "油泵", "Pump"},
    {kTextOutputVoltage, "输出电压:", "Output voltage:"},
    {kTextLoopPressure, "闭环压力:", "Loop pressure:"},
    {kTextTestTime, "测试时间:", "Test time:"},
    {kTextCalOffPower, "关闭校准 - 功率偏移", "No calibration - power offset"},
    {kTextCalOffSupply, "关闭校准 - 供电电压", "No calibration - supply voltage"},
    {kTextCalOffPressure, "关闭校准 - 压力闭环", "No calibration - pressure loop"},
    {kTextGlowPlug, "电热塞", "Glow Plug"},
    {kTextStarter, "启动电机", "Starter"},
    {kTextValves, "电磁阀", "Valves"},
    {kTextMainFuel, "主油路", "Main fuel"},
    {kTextIgnition, "点火", "Ignition"},
    {kTextSwitchRate, "开关频率:", "Switching rate:"},
    {kTextOxygenValve, "氧气阀", "Oxygen Valve"},
    {kTextPumpCalibration, "油泵校准", "Pump Calibration"},
    {kTextBaseVoltage, "基础电压:", "Base voltage:"},
    {kTextOffset, "偏移量:", "Offset:"},
    {kTextScale, "缩放比:", "Scale:"},
    {kTextEdit, "修改", "Edit"},
    {kTextSave, "保存", "Save"},
    {kTextInvalid, "无效", "Invalid"},
    {kTextLeft, "左", "Left"},
    {kTextRight, "右", "Right"},
    {kTextUp, "上", "Up"},
    {kTextDown, "下", "Down"},
    {kTextReceiverSimulator, "接收机模拟", "Receiver Simulator"},
    {kTextSimulatedOutput, "模拟接收机输出", "Receiver output"},
    {kTextOff, "关闭", "Off"},
    {kTextType, "类型:", "Type:"},
    {kTextThrottleChannel, "油门(3):", "Throttle (3):"},
    {kTextSwitchChannel, "开关(5):", "Switch (5):"},
    {kTextTelemetry, "回传状态", "Telemetry"},
    {kTextSpeed, "转速:", "Speed:"},
    {kTextTemperature, "温度:", "Temperature:"},
    {kTextEnabled, "使能", "Enabled"},
    {kTextPcControlOn, "电脑控制：已接管", "PC control: ACTIVE"},
    {kTextPcControlOff, "电脑控制：未接管", "PC control: off"},
    {kTextSpeedWarning, "警告 ！！\n增加超过%d%%，请确认是否增加转速 ！！！", "Warning !!\n Increase more than %d%%, please confirm whether to increase the RPM or not !!!"},
    {kTextConfirmChange, "确认要修改吗???", "Change it?"},
    {kTextSliderThrottle, "油门", "Throttle"},
    {kTextSliderThrottleValue, "油门:%d.%01d%%", "Throttle:%d.%01d%%"},
    {kTextSliderSpeed, "转速:%d", "RPM:%d"},
    {kTextFileCannotOpen, "无法打开文件 %1", "Cannot open %1"},
    {kTextFileCannotRead, "读取文件 %1 失败", "Cannot read %1"},
    {kTextFileCannotWrite, "无法写入文件 %1", "Cannot write %1"},
    {kTextFileNotALog, "不是飞行记录: 首行的版本或记录频率未知", "Not a flight log: unknown version or rate in the first line"},
    {kTextFileNoLine, "文件中没有完整的一行", "The file holds no complete line"},
    {kTextFileInterrupted, "已中断", "Interrupted"},
    {kTextErrNoEntry, "文件或文件夹不存在", "no such file or folder"},
    {kTextErrAccess, "没有权限", "permission denied"},
    {kTextErrNoSpace, "磁盘空间不足", "no space left on the disk"},
    {kTextErrReadOnly, "只读文件系统", "read-only file system"},
    {kTextErrOther, "系统错误 %1", "system error %1"},
    {kTextErrNotPlain, "不是普通文件", "not a plain file"},
    {kTextErrIsFolder, "是文件夹", "a folder"},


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


    // Menus, shortcuts, tooltips and palettes.


    // Flight reports.
};
} // namespace

const std::span<const SLangEntry> kAppLangTable(kEntries);
