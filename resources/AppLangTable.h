#pragma once
#include "resources/LangTable.h"

#include <span>

// Texts the desktop app adds to the language table: its status line, the question asked before
// quitting while something runs, the parameter dialog's input checks, and the degree sign.
// Same entry form as the language table; ids from kAppTextFirst on, so they never meet the
// table's own ids. CLangText looks them up like any other id.
enum EAppText : int32_t {
    kAppTextFirst = 400,
    kTextDegreeCelsius = 400, // the sign after temperatures, UTF-8 in both languages
    kTextNoController = 401,  // the state line while no controller answers
    kTextStatusLink = 402,    // "Link: %s"
    kTextStatusController = 403,
    kTextStatusNoLink = 404, // "No link: %s" (the reason)
    kTextLinkDongle = 405,
    kTextLinkSerialPort = 406, // "serial %s" (the port path)
    kTextLinkSerialSearch = 407,
    kTextLinkTcp = 408,    // "TCP %s:%d"
    kTextNoAnswerOn = 409, // "nothing answers on %s" (the links searched)
    kTextControllerNoAnswer = 410,
    kTextCloseTitle = 411,
    kTextCloseQuestion = 412, // "%s" = the activities, one per line
    kTextActivityEngineControl = 413,
    kTextActivityBenchTest = 414,
    kTextActivityPumpDrive = 415,
    kTextNotANumber = 416, // "%1": the label, "%2": the text typed
    kTextOutOfRange = 417, // "%1": the label, "%2": the value, "%3": the range
    kTextLinkOff = 418,    // no link enabled at all
    kTextActivityBatchTest = 419,
    kTextDownloadInterrupted = 420, // after the record count of a download that did not end whole

    // Downloads, lossy links and partial logs: 430..449.

    // Engine control and firmware upgrade safety: 450..489.
    kTextFwDirectory = 450,  // "%1": the path
    kTextFwNotRegular = 451, // "%1": the path
    kTextFwEmpty = 452,      // "%1": the path
    kTextFwTooLarge = 453,   // "%1": the path, "%2": its bytes, "%3": the most a loader takes
    kTextFwFlightLog = 454,  // "%1": the path, "%2": the log version
    kTextFwText = 455,       // "%1": the path
    kTextFwTooShort = 456,   // "%1": the path, "%2": its bytes, "%3": one loader block
    kTextFwCannotRead = 457, // "%1": the path, "%2": the system's reason
    kTextFwEngineRunning = 458,
    kTextFwQuestion = 459,   // "%1": the device, "%2": its version, "%3": the file, "%4": its bytes
    kTextFwLinkLost = 460,   // "%1": the progress reached, "31 %"
    kTextFwEraseCode = 461,
    kTextFwInterrupted = 462, // "%1": the progress reached
    kTextFwNotTaken = 463,    // "%1": the progress reached
    kTextFwInLoader = 464,
    kTextLoaderWaiting = 465,
    kTextFwStayedInLoader = 466,
    kTextFwNotUpgradeable = 467,
    kTextFwNoLoader = 468,


    // Unsaved logs, the bench page and the demo: 490..519.
    kTextUnsavedTitle = 490,
    kTextUnsavedQuestion = 491, // "%d" = the records not in any file
    kTextUnsavedSave = 492,
    kTextUnsavedDiscard = 493,
    kTextUnsavedCancel = 494,
    kTextDownloadPaused = 495, // the records tab's notice after an engine start ended a download
    kTextLoadFailed = 496,     // "%s" = the reason
    kTextBenchEngineRunning = 497,
    kTextBenchTestElsewhere = 498, // a test runs on the controller that this page did not start

    // Captions, units and texts in both languages: 520..699.
    kTextCalibrateTemp = 520,
    kTextSimulatorOn = 521,
    kTextSimulatorOff = 522,
    kTextLinkLightSerial = 523,
    kTextLinkLightTcp = 524,
    kTextFuelGroup = 525,
    kTextUsbGroup = 527,
    kTextClearRecords = 530,
    kTextSaveData = 531,
    kTextStart = 532,
    kTextPumpStop = 533,
    kTextNoData = 534,
    kTextSaved = 535,
    kTextReport = 537,
    kTextReadoutEgt = 538,
    kTextReadoutThrust = 539,
    kTextMenuStatistics = 540,
    kTextMenuSaveSelection = 541,
    kTextSelectFile = 542,
    kTextLogFilter = 543,
    kTextPasswordTitle = 545,
    kTextNoAccessCode = 546,
    kTextFirmwareUpgrade = 550,
    kTextOpenFile = 551,
    kTextUpgrade = 552,
    kTextRepeatUpgrade = 553,
    kTextUpgradeDone = 554,
    kTextUpgradeFailed = 555,
    kTextFirmwareFilter = 556,
    kTextTcuBatchTest = 560,
    kTextStartBatchTest = 561,
    kTextStopTest = 562,
    kTextTestStarter = 563,
    kTextTestIgnitionValve = 564,
    kTextTestFuelValve = 565,
    kTextTestGlowPlug = 566,
    kTextEcuBatchTest = 570,
    kTextStartAutoTest = 571,
    kTextCalibrated = 572,
    kTextFieldSupply = 573,
    kTextFieldReceiver = 574,
    kTextFieldChannel1 = 575,
    kTextFieldChannel2 = 576,
    kTextFieldPressure = 577,
    kTextFieldTemperature = 578,
    kTextFieldPumpTemp = 579,
    kTextFieldPumpRpm = 580,
    kTextFieldTcuVoltage = 581,
    kTextFieldLogStorage = 582,
    kTextSelfTestPump1 = 583,
    kTextSelfTestPump2 = 584,
    kTextSelfTestStarter = 585,
    kTextRangeCheck = 586,
    kTextRecordPumpReference = 587,
    kTextEnable = 588,
    kTextTest = 589,
    kTextPumpTestVoltage = 590,
    kTextReferenceTemp = 591,
    kTextAutoCalibrate = 592,
    kTextManualCalibrate = 593,
    kTextGeneratorOn = 594,
    kTextGeneratorOff = 595,
    kTextFault = 596,
    kTextBrushedMotor = 597,
    kTextNotSupported = 598,
    kTextNotConnected = 599,
    kTextStarterFault = 600,
    kTextTickTest = 611,
    kTextOpenTest = 612,
    kTextBenchNote = 613,
    kTextMeasure = 614,
    kTextPresentCurrent = 615,
    kTextPresentRpm = 616,
    kTextPeakCurrent = 617,
    kTextMean5s = 618,
    kTextFuelPressure = 619,
    kTextTimeLeft = 620,
    kTextPump = 621,
    kTextOutputVoltage = 622,
    kTextLoopPressure = 623,
    kTextTestTime = 624,
    kTextCalOffPower = 625,
    kTextCalOffSupply = 626,
    kTextCalOffPressure = 627,
    kTextGlowPlug = 628,
    kTextStarter = 629,
    kTextValves = 630,
    kTextMainFuel = 631,
    kTextIgnition = 632,
    kTextSwitchRate = 633,
    kTextOxygenValve = 634,
    kTextPumpCalibration = 635,
    kTextBaseVoltage = 636,
    kTextOffset = 637,
    kTextScale = 638,
    kTextEdit = 639,
    kTextSave = 640,
    kTextInvalid = 645,
    kTextLeft = 646,
    kTextRight = 647,
    kTextUp = 648,
    kTextDown = 649,
    kTextReceiverSimulator = 650,
    kTextSimulatedOutput = 651,
    kTextOff = 652,
    kTextType = 653,
    kTextThrottleChannel = 654,
    kTextSwitchChannel = 655,
    kTextTelemetry = 656,
    kTextSpeed = 657,
    kTextTemperature = 658,
    kTextEnabled = 659,
    kTextPcControlOn = 660,
    kTextPcControlOff = 661,
    kTextSpeedWarning = 662, // "%d": the step in per cent that needs the confirmation
    kTextConfirmChange = 663,
    kTextSliderThrottle = 665,
    kTextSliderThrottleValue = 666,
    kTextSliderSpeed = 667,
    kTextFileCannotOpen = 670,
    kTextFileCannotRead = 671,
    kTextFileCannotWrite = 672,
    kTextFileNotALog = 673,
    kTextFileNoLine = 674,
    kTextFileInterrupted = 675,
    kTextErrNoEntry = 676,
    kTextErrAccess = 677,
    kTextErrNoSpace = 678,
    kTextErrReadOnly = 679,
    kTextErrOther = 680,
    kTextErrNotPlain = 681,
    kTextErrIsFolder = 682,

    // Set-up, help and messages: 700..719.

    // Snapshot checks, secrets and counted rows: 720..739.

    // Log analysis (time axis, events, statistics, comparison): 740..799.
    kTextEventEnded = 740, // "%s ended" (the error or flag text)
    kTextFit = 741,
    kTextEvents = 742,
    kTextCompare = 743,
    kTextClearCompare = 744,
    kTextStatsRecords = 745, // "Records: %d"
    kTextStatsMin = 746,
    kTextStatsMax = 747,
    kTextStatsMean = 748,
    kTextStatsStates = 749,
    kTextCopyStatistics = 750,
    kTextCompareTitle = 751, // "Comparison: %s" (the file name)
    kTextCompareDiff = 752,
    kTextCannotLoad = 753,   // "%1": the file, "%2": the reason
    kTextEventColumn = 754,
    kTextCompareShift = 755, // "%d": records the comparison is shifted by
    kTextStatsChannel = 756,


    // Live recording and exports: 800..839.
    kTextExportLog = 800,      // the records tab's button
    kTextExported = 801,       // "%1": records written, "%2": the file
    kTextRecordStart = 802,    // the state page's button
    kTextRecordStop = 803,
    kTextRecordRunning = 804,  // "%1": the file's name, "%2": the duration, "%3": the size
    kTextRecordStopped = 805,  // "%1": why the recording stopped
    kTextRecordDone = 806,     // "%1": passes recorded, "%2": the file

    // Automatic snapshots and history: 840..879.
    kTextHistoryButton = 840,
    kTextSnapshotFailed = 841, // "%1": why the settings could not be kept
    kTextHistoryTitle = 842,
    kTextHistoryRestore = 843,
    kTextHistoryClose = 844,
    kTextHistoryColumnId = 845,
    kTextHistoryColumnName = 846,
    kTextHistoryColumnSnapshot = 847,
    kTextHistoryColumnController = 848,
    kTextHistoryNoDifference = 849,
    kTextHistoryRestored = 850, // "%1": values restored
    kTextHistorySkipped = 851,  // "%1": the parameter, "%2": why
    kTextHistoryEmpty = 852,
    kTextHistoryUpgradeChanged = 853, // "%1": settings the upgrade changed
    kTextCauseChange = 854,
    kTextCauseRestore = 855,
    kTextCauseUpgrade = 856,
    kTextCauseCalibration = 857,
    kTextHistoryRestoreFailed = 858,

    // Menus, shortcuts, tooltips and palettes: 880..999.
    kTextMenuLink = 880,
    kTextMenuLinkAuto = 881,
    kTextMenuLinkDongle = 882,
    kTextMenuLinkSerialSearch = 883,
    kTextMenuLinkSerialPort = 884,  // "%1": the port's device node
    kTextMenuLinkOurAdapter = 885,  // "%1": the port, "%2": the adapter's USB id
    kTextMenuLinkTcp = 886,
    kTextMenuLinkTcpTitle = 887,
    kTextMenuLinkTcpPrompt = 888,
    kTextMenuLinkTcpBad = 889,  // "%1": why
    kTextMenuLinkNoPorts = 890,
    kTextMenuLinkSwitchRefused = 891,
    kTextMenuFile = 892,
    kTextMenuOpenLog = 893,
    kTextMenuSaveLog = 894,
    kTextMenuExportLog = 895,
    kTextMenuQuit = 896,
    kTextMenuController = 897,
    kTextMenuEraseLog = 898,
    kTextMenuParameters = 899,
    kTextMenuStartControl = 900,
    kTextMenuView = 901,
    kTextMenuLanguage = 902,
    kTextMenuCompact = 903,
    kTextMenuHelp = 904,
    kTextMenuHelpContents = 905,
    kTextMenuAbout = 906,
    kTextHelpTitle = 907,
    kTextAboutTitle = 908,
    kTextAboutBody = 909,  // "%1": the version
    kTextHoldMark = 910,
    kTextMenuTestEngine = 911,
    kTextHelpTryItTitle = 912,
    kTextHelpTryIt = 913,
    kTextHelpKeysTitle = 914,
    kTextHelpKeyOpen = 915,
    kTextHelpKeySave = 916,
    kTextHelpKeyQuit = 917,
    kTextHelpKeyHelp = 918,
    kTextHelpKeyHold = 919,
    kTextHelpKeySelect = 920,
    kTextTipUnit = 921,  // "%1": the name, "%2": the unit
    kTextTipRange = 922,  // "%1", "%2": the limits with the unit
    kTextTipEngineState = 923,
    kTextTipCpuUsage = 924,
    kTextTipEcuTemp = 925,
    kTextTipRcVoltage = 926,
    kTextTipPowerVoltage = 927,
    kTextTipCurrent = 928,
    kTextTipPressure = 929,
    kTextTipAltitude = 930,
    kTextTipRcThrottle = 931,
    kTextTipRcSwitch = 932,
    kTextTipThrottleMax = 933,
    kTextTipThrottleIdle = 934,
    kTextTipThrottleMin = 935,
    kTextTipTcuVersion = 936,
    kTextTipTcuVoltage = 937,
    kTextTipTcuTemp = 938,
    kTextTipStarterState = 939,
    kTextTipStarterRpm = 940,
    kTextTipStarterTemp = 941,
    kTextTipEcuPump = 942,
    kTextTipTcuPump = 943,
    kTextTipPumpState = 944,
    kTextTipPumpRpm = 945,
    kTextTipPumpTemp = 946,
    kTextTipIgnPumpState = 947,
    kTextTipIgnPumpRpm = 948,
    kTextTipIgnPumpTemp = 949,
    kTextTipFuelTemp = 950,
    kTextTipFuelPress = 951,
    kTextTipCombPress = 952,
    kTextTipAcVoltage = 953,
    kTextTipDcdcVoltage = 954,
    kTextTipDcdcCurrent = 955,
    kTextTipDcdcTemp = 956,
    kTextTipRecordSpace = 957,
    kTextTipTraffic = 958,
    kTextTipVersion = 959,
    kTextTipAutoUp = 960,
    kTextTipAutoDown = 961,
    kTextTipAutoStop = 962,
    kTextTipUnitPerSecond = 963,
    kTextTipUnitRpm = 964,
    kTextTestTaken = 965,  // "%1": the output tested
    kTextTestNotTaken = 966,  // "%1": the output tested
    kTextTestAskRunning = 967,  // "%1": the output
    kTextTestNotSent = 968,  // "%1": the output

    // Flight reports: 1000..1039.
    kTextReportButton = 1000,
    kTextReportTitle = 1001,
    kTextReportFile = 1002,
    kTextReportRecords = 1003, // "%1" records, "%2" rate, "%3" duration
    kTextReportController = 1004, // "%3": the generation
    kTextReportPaged = 1005,
    kTextReportFlat = 1006,
    kTextReportFigures = 1007,
    kTextReportWhole = 1008,
    kTextReportSelection = 1009,
    kTextReportRunning = 1010,
    kTextReportMaxRpm = 1011,
    kTextReportMaxEgt = 1012,
    kTextReportMaxThrust = 1013,
    kTextReportMinBattery = 1014,
    kTextReportMaxCurrent = 1015,
    kTextReportAt = 1016, // "%1" a value, "%2" its time
    kTextReportStates = 1017,
    kTextReportErrors = 1018,
    kTextReportNone = 1019,
    kTextReportEvents = 1020,
    kTextReportParameters = 1021, // "%1": when it was taken
    kTextReportOtherParams = 1022,
    kTextReportNoRun = 1023,
    kTextReportMade = 1024,
    kTextReportPage = 1025,
    kTextReportSaved = 1026,
    kTextReportFailed = 1027,
    kTextReportNoRecords = 1028,
    kTextReportTime = 1029,
    kTextReportSpan = 1030,
    kTextReportOpenFailed = 1031,

    // Palettes: 1040..1059.
    kTextMenuPalette = 1040, // View > Palette
    kTextPaletteLight = 1041,
    kTextPaletteDark = 1042,
    kTextPaletteSystem = 1043, // as the desktop's palette was at start

    // Records chart: units, zoom and read-outs: 1060..1079.
    kTextChartZoomTip = 1060,
    kTextPumpAxisVoltage = 1061, // the pump tab's voltage axis, with its unit

    // Menus: report, download again, link switch: 1080..1099.
    kTextMenuReport = 1080,
    kTextMenuDownloadAgain = 1081,
    kTextDownloadAgainRefused = 1082,

    // Log loading and benches: 1100..1119.

};

// Every entry of the app's texts; its length is the array's, so a new entry needs no count.
extern const std::span<const SLangEntry> kAppLangTable;
